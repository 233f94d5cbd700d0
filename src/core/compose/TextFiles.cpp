/*
 * Decodes file bytes, counts code points and reads whole files, returning a status for each way a
 * read can end.
 */
#include "core/compose/TextFiles.h"

#include "core/base/TextDecoding.h"

#include <QFile>
#include <QFileInfo>

QString DecodeTextBytes(const QByteArray& bytes) {
    return DecodeUtf8OrWindows1252(bytes, LeadingBom::Drop);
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
    // Existence is tested first, so a missing path gives NotFound and never OpenFailed.
    if (path.isEmpty() || !QFileInfo::exists(path))
        return TextFileStatus::NotFound;
    QFile file(path);
    if (QFileInfo(path).isDir() || !file.open(QIODevice::ReadOnly))
        return TextFileStatus::OpenFailed;
    // The size limit applies only where the size is known ahead; a sequential device is read whole
    // whatever maxBytes says.
    if (maxBytes >= 0 && !file.isSequential() && file.size() > maxBytes)
        return TextFileStatus::TooLarge;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return TextFileStatus::ReadFailed;
    *text = DecodeTextBytes(bytes);
    return TextFileStatus::Ok;
}
