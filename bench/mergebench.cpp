// Merge data benchmark: reads a CSV data file as Insert > Merge Data...
// and Send Mail read it, or loads a list file as File > Open reads it, and
// prints the time taken.
//
//   rostrel_mergebench csv FILE   reads FILE as merge data
//   rostrel_mergebench list FILE  reads FILE as an address list
//
// Prints key=value pairs: seconds, cpu_seconds (user and system, every
// thread), user_seconds (its user part), rows (data rows, or list entries) and
// peak_kib (the process's peak RSS).
#include "BenchCpu.h"
#include "core/list/ListFile.h"
#include "core/merge/MergeData.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>

namespace {

long PeakKib() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s csv|list FILE\n", argv[0]);
        return 2;
    }
    const QByteArray mode(argv[1]);
    const QString path = QString::fromLocal8Bit(argv[2]);
    QElapsedTimer clock;
    clock.start();
    const CpuSeconds cpuStart = ProcessCpuSeconds();
    qsizetype rows = 0;
    if (mode == "csv") {
        try {
            rows = MergeData::ReadFile(path)->RowCount();
        } catch (const MergeError& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
    } else {
        const ListReadResult r = ReadListFile(path, false, {});
        if (r.status != ListReadResult::Ok)
            return 1;
        rows = r.entries.Count();
    }
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    const CpuSeconds cpu = ProcessCpuSeconds() - cpuStart;
    std::printf("seconds=%.4f cpu_seconds=%.4f user_seconds=%.4f rows=%lld peak_kib=%ld\n", seconds,
                cpu.Total(), cpu.user, static_cast<long long>(rows), PeakKib());
    return 0;
}
