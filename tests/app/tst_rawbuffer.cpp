// The list's growable buffers: contents survive every change of size,
// across the switch between malloc'd blocks and huge-page mappings, and a
// mapped block starts on a huge page boundary.
#include "core/base/RawBuffer.h"

#include <QtTest>
#include <cstdint>

// Exercises ResizeBlock and FreeBlock directly, then the RawBuffer template on top of them.
class tst_RawBuffer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Rows cross kMappedBlockBytes in both directions; a from of 0 starts with no block at all.
    void resizeKeepsContents_data() {
        QTest::addColumn<qsizetype>("from");
        QTest::addColumn<qsizetype>("to");
        const qsizetype big = qsizetype(kMappedBlockBytes);
        QTest::newRow("small to small") << qsizetype(100) << qsizetype(5000);
        QTest::newRow("small to mapped") << qsizetype(5000) << big + 123;
        QTest::newRow("mapped to larger") << big << 3 * big + 7;
        QTest::newRow("mapped to small") << 2 * big << qsizetype(4096);
        QTest::newRow("empty to mapped") << qsizetype(0) << big;
    }
    void resizeKeepsContents() {
        QFETCH(qsizetype, from);
        QFETCH(qsizetype, to);
        void* block = from ? ResizeBlock(nullptr, 0, size_t(from), 0) : nullptr;
        auto* bytes = static_cast<unsigned char*>(block);
        for (qsizetype i = 0; i < from; ++i)
            bytes[i] = static_cast<unsigned char>(i * 7 + 3);
        // On shrinking only the first to bytes are kept and checked.
        const qsizetype used = std::min(from, to);
        block = ResizeBlock(block, size_t(from), size_t(to), size_t(used));
        bytes = static_cast<unsigned char*>(block);
        for (qsizetype i = 0; i < used; ++i)
            QCOMPARE(bytes[i], static_cast<unsigned char>(i * 7 + 3));
        // The new part is usable.
        std::memset(bytes + used, 0xAB, size_t(to - used));
        // Only blocks at or above kMappedBlockBytes must start on a huge page boundary.
        if (size_t(to) >= kMappedBlockBytes)
            QCOMPARE(reinterpret_cast<uintptr_t>(block) % kHugePageBytes, uintptr_t(0));
        FreeBlock(block, size_t(to));
    }

    void bufferGrowsAndCopies() {
        RawBuffer<uint64_t> a;
        // Growing one element at a time to three mapped blocks' worth passes through each switch
        // and regrowth; the copy is then sampled every 4099 elements, and the move must leave the
        // source empty.
        const size_t n = 3 * kMappedBlockBytes / sizeof(uint64_t);
        for (size_t i = 0; i < n; ++i) {
            a.resize(i + 1);
            a[i] = i * 31;
        }
        RawBuffer<uint64_t> b = a;
        QCOMPARE(b.size(), n);
        for (size_t i = 0; i < n; i += 4099)
            QCOMPARE(b[i], uint64_t(i * 31));
        RawBuffer<uint64_t> c = std::move(a);
        QVERIFY(a.empty());
        QCOMPARE(c[n - 1], uint64_t((n - 1) * 31));
    }
};

QTEST_GUILESS_MAIN(tst_RawBuffer)
#include "tst_rawbuffer.moc"
