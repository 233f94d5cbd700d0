// One address list operation per run, through the same functions the main
// window calls, so that bench/list_bench.sh can time whole processes.
//
//   rostrel_listbench load FILE on|off
//   rostrel_listbench save FILE OUT
//   rostrel_listbench format FILE
//   rostrel_listbench dedupe FILE
//   rostrel_listbench deleteall FILE
//   rostrel_listbench paste FILE PASTEFILE on|off
//   rostrel_listbench filter FILE TEXT       (remove the entries holding TEXT)
//   rostrel_listbench showonly FILE TEXT     (keep only the entries holding TEXT)
//   rostrel_listbench prefix FILE            (search box look-ups; slowest one)
//
// "load" is meant to be timed from outside. The others load FILE first
// (duplicate filter off) and print the time of the operation alone as
// "op_seconds=..." on stderr.
#include "core/base/StatusText.h"
#include "core/list/AddressList.h"
#include "core/list/ListFile.h"
#include "core/list/ListSearch.h"
#include "core/list/PasteText.h"

#include <QGuiApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// What the window's load and paste commands show while they run.
CountProgress StatusProgress(const char* prefix) {
    return [prefix](qsizetype count) {
        SetStatusText(QString::fromLatin1(prefix) + QString::number(count) + u')');
    };
}

bool Load(const char* path, bool filter) {
    ListReadResult read = ReadListFile(QString::fromLocal8Bit(path), filter,
                                       StatusProgress("Loading email addresses ("));
    if (read.status != ListReadResult::Ok) {
        std::fprintf(stderr, "cannot read %s: %s\n", path, qPrintable(read.errorDescription));
        return false;
    }
    AddressList().ReplaceAll(std::move(read.entries));
    return true;
}

void Report(const char* op, const QElapsedTimer& timer) {
    std::fprintf(stderr, "op=%s op_seconds=%.4f entries=%lld\n", op,
                 double(timer.nsecsElapsed()) / 1e9, static_cast<long long>(AddressCount()));
}

int Usage() {
    std::fprintf(stderr, "usage: rostrel_listbench load FILE on|off | save FILE OUT | format FILE |"
                         " dedupe FILE |"
                         " deleteall FILE | paste FILE PASTEFILE on|off | filter FILE TEXT |"
                         " showonly FILE TEXT | prefix FILE\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc < 3)
        return Usage();
    const char* op = argv[1];
    const bool on = std::strcmp(argv[argc - 1], "on") == 0;

    if (std::strcmp(op, "load") == 0 && argc == 4) {
        if (!Load(argv[2], on))
            return 1;
        std::fprintf(stderr, "op=load entries=%lld\n", static_cast<long long>(AddressCount()));
        return 0;
    }
    if (!Load(argv[2], false))
        return 1;
    QElapsedTimer timer;
    if (std::strcmp(op, "save") == 0 && argc == 4) {
        timer.start();
        const ListWriteResult written =
            WriteListFile(QString::fromLocal8Bit(argv[3]), AddressList().Store());
        Report(op, timer);
        if (!written.ok) {
            std::fprintf(stderr, "%s\n", qPrintable(written.errorDescription));
            return 1;
        }
        return 0;
    }
    if (std::strcmp(op, "format") == 0 && argc == 3) {
        // The file image alone, without writing or syncing it.
        timer.start();
        const QByteArray image = FormatListFile(AddressList().Store());
        Report(op, timer);
        return image.isEmpty() ? 1 : 0;
    }
    if (std::strcmp(op, "dedupe") == 0 && argc == 3) {
        timer.start();
        AddressList().RemoveDuplicates();
        Report(op, timer);
        return 0;
    }
    if (std::strcmp(op, "deleteall") == 0 && argc == 3) {
        // Select All + Delete: the selection arrives as a list of rows.
        std::vector<qsizetype> rows(static_cast<size_t>(AddressCount()));
        for (size_t i = 0; i < rows.size(); ++i)
            rows[i] = static_cast<qsizetype>(i);
        timer.start();
        AddressList().RemoveRows(std::move(rows));
        Report(op, timer);
        return 0;
    }
    if (std::strcmp(op, "paste") == 0 && argc == 5) {
        QFile file(QString::fromLocal8Bit(argv[3]));
        if (!file.open(QIODevice::ReadOnly))
            return 1;
        const QString clipboard = QString::fromUtf8(file.readAll());
        timer.start();
        AddressList().InsertMany(PastedAddressStore(clipboard), on,
                                 StatusProgress("Pasting addresses ("));
        Report(op, timer);
        return 0;
    }
    if ((std::strcmp(op, "filter") == 0 || std::strcmp(op, "showonly") == 0) && argc == 4) {
        const bool keepMatching = std::strcmp(op, "showonly") == 0;
        timer.start();
        const qsizetype removed = KeepEntries(QString::fromLocal8Bit(argv[3]), keepMatching);
        Report(op, timer);
        std::fprintf(stderr, "removed=%lld\n", static_cast<long long>(removed));
        return 0;
    }
    if (std::strcmp(op, "prefix") == 0 && argc == 3) {
        // What the search box looks up while a name is typed, letter by
        // letter, for a few names; the slowest single look-up counts.
        const char* typed[] = {"john.smith@gmail.com", "zzzz", "m", "info@", "A.B", "\xC3\xA9"};
        qint64 slowest = 0;
        qsizetype found = 0;
        for (const char* name : typed) {
            const QString text = QString::fromUtf8(name);
            for (qsizetype len = 1; len <= text.size(); ++len) {
                QElapsedTimer one;
                one.start();
                if (FirstWithPrefix(text.left(len)) >= 0)
                    ++found;
                slowest = std::max(slowest, one.nsecsElapsed());
            }
        }
        std::fprintf(stderr, "op=prefix op_seconds=%.6f found=%lld\n", double(slowest) / 1e9,
                     static_cast<long long>(found));
        return 0;
    }
    return Usage();
}
