#include "core/compose/TextFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace {
// Code points of the bytes 0x80 to 0x9F; the others equal their byte value.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
} // namespace

QString DecodeWindows1252(const QByteArray& bytes) {
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        *out++ = (b >= 0x80 && b <= 0x9F) ? QChar(kWindows1252High[b - 0x80]) : QChar(b);
    }
    return text;
}

QString DecodeTextBytes(const QByteArray& bytes) {
    // Stateless: a sequence cut off at the end is an error, not kept for later.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (!utf8.hasError())
        return text;
    return DecodeWindows1252(bytes);
}

qsizetype CharacterCount(const QString& text) {
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is one character.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}

TextFileStatus ReadTextFile(const QString& path, QString* text, qint64 maxBytes) {
    if (path.isEmpty() || !QFileInfo::exists(path))
        return TextFileStatus::NotFound;
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly))
        return TextFileStatus::OpenFailed;
    if (maxBytes >= 0 && !file.isSequential() && file.size() > maxBytes)
        return TextFileStatus::TooLarge;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return TextFileStatus::ReadFailed;
    *text = DecodeTextBytes(bytes);
    return TextFileStatus::Ok;
}
