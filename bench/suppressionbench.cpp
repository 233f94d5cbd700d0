// Keeping removed addresses out: reading a suppression file of many
// addresses, sorting a large paste into kept and suppressed ones, and
// appending removed addresses. Prints the milliseconds of each step.
//   rostrel_suppressionbench FOLDER [SUPPRESSED] [PASTED]
#include "core/list/Suppression.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>

// Writes a suppression file of SUPPRESSED addresses beside FOLDER/list.txt, builds a paste of
// PASTED addresses, then times Load, Partition and Add on one SuppressionList, each step alone.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [SUPPRESSED] [PASTED]\n", argv[0]);
        return 2;
    }
    const QString folder = args.at(1);
    const qsizetype suppressed = args.size() > 2 ? args.at(2).toLongLong() : 1000000;
    const qsizetype pasted = args.size() > 3 ? args.at(3).toLongLong() : 100000;
    QDir().mkpath(folder);
    const QString list = folder + QStringLiteral("/list.txt");
    {
        // The file goes where SuppressionList::BesidePath puts it for list.txt, so that Attach and
        // Load below find it.
        QFile f(SuppressionList::BesidePath(list));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 1;
        QByteArray bytes;
        for (qsizetype i = 0; i < suppressed; ++i)
            bytes += "gone" + QByteArray::number(i) + "@example.com\n";
        f.write(bytes);
    }
    // Every other pasted address is a suppressed one.
    EntryStore paste;
    for (qsizetype i = 0; i < pasted; ++i)
        paste.Append(QString(
            (i % 2 ? QStringLiteral("gone%1@example.com") : QStringLiteral("new%1@example.com"))
                .arg(i * (suppressed / std::max<qsizetype>(pasted, 1)))));

    QElapsedTimer t;
    SuppressionList s;
    s.Attach(list);
    // The timer starts after Attach, so load times only Load.
    t.start();
    s.Load();
    const qint64 load = t.elapsed();
    const qsizetype loaded = s.Count();
    EntryStore kept, out;
    t.restart();
    // Addresses found in the list go to out, whose count is printed as the suppressed part of the
    // paste.
    s.Partition(paste, kept, out);
    const qint64 partition = t.elapsed();
    std::vector<QString> removed;
    for (int i = 0; i < 1000; ++i)
        removed.push_back(QStringLiteral("removed%1@example.com").arg(i));
    t.restart();
    // An empty error text means Add succeeded; it also decides the exit status.
    const QString error = s.Add(removed);
    const qint64 add = t.elapsed();
    std::printf("suppressed %lld: load %lld ms\n", (long long)loaded, (long long)load);
    std::printf("paste %lld (%lld suppressed): partition %lld ms\n", (long long)paste.Count(),
                (long long)out.Count(), (long long)partition);
    std::printf("append 1000 removed, synced: %lld ms%s\n", (long long)add,
                error.isEmpty() ? "" : " (failed)");
    return error.isEmpty() ? 0 : 1;
}
