#include "core/compose/DraftStore.h"

#include "core/base/PrivateFile.h"

#include <algorithm>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <chrono>

namespace {

// Changes that come close together are written once: the draft on disk is
// at most this far behind.
constexpr auto kGather = std::chrono::milliseconds(200);

} // namespace

QString DraftFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Rostrel/Draft.json");
}

bool WriteDraftFile(const QString& path, const MessageDraft& draft) {
    QJsonObject o;
    o.insert(QStringLiteral("subject"), draft.subject);
    o.insert(QStringLiteral("body"), draft.body);
    o.insert(QStringLiteral("attachments"), QJsonArray::fromStringList(draft.attachments));
    o.insert(QStringLiteral("importance"), draft.importance);
    if (!draft.mergeDataPath.isEmpty())
        o.insert(QStringLiteral("mergeData"), draft.mergeDataPath);
    // The message may be private: the file is the user's alone.
    return WritePrivateFile(path, QJsonDocument(o).toJson(QJsonDocument::Indented)).isEmpty();
}

std::optional<MessageDraft> ReadDraftFile(const QString& path) {
    // Far above any message typed or inserted by hand.
    constexpr qint64 kMaxDraftBytes = qint64(256) << 20;
    const std::optional<QByteArray> bytes = ReadPrivateFile(path, kMaxDraftBytes);
    if (!bytes)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(*bytes, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    MessageDraft draft;
    draft.subject = o.value(QStringLiteral("subject")).toString();
    draft.body = o.value(QStringLiteral("body")).toString();
    for (const QJsonValue& v : o.value(QStringLiteral("attachments")).toArray())
        if (const QString file = v.toString(); !file.isEmpty())
            draft.attachments << file;
    draft.importance = std::clamp(o.value(QStringLiteral("importance")).toInt(1), 0, 2);
    draft.mergeDataPath = o.value(QStringLiteral("mergeData")).toString();
    return draft;
}

DraftKeeper::DraftKeeper(QString path) : path_(std::move(path)) {
    thread_ = std::thread([this] { Run(); });
}

DraftKeeper::~DraftKeeper() {
    {
        MutexLock lock(mutex_);
        stop_ = true;
    }
    changed_.NotifyAll();
    thread_.join();
}

void DraftKeeper::Keep(const MessageDraft& draft) {
    {
        MutexLock lock(mutex_);
        waiting_ = draft;
    }
    changed_.NotifyAll();
}

void DraftKeeper::Flush() {
    MutexLock lock(mutex_);
    // The writer stops gathering changes while someone waits for the file.
    ++flushing_;
    changed_.NotifyAll();
    while (waiting_ || writing_)
        written_.Wait(lock);
    --flushing_;
}

void DraftKeeper::Run() {
    MutexLock lock(mutex_);
    for (;;) {
        while (!waiting_ && !stop_)
            changed_.Wait(lock);
        if (!waiting_ && stop_)
            return;
        // A moment for more changes to come, unless the keeper is ending or
        // someone waits for the file.
        const auto due = std::chrono::steady_clock::now() + kGather;
        while (!stop_ && flushing_ == 0 && std::chrono::steady_clock::now() < due)
            changed_.WaitUntil(lock, due);
        MessageDraft draft = std::move(*waiting_);
        waiting_.reset();
        writing_ = true;
        lock.Unlock();
        WriteDraftFile(path_, draft);
        lock.Relock();
        writing_ = false;
        written_.NotifyAll();
    }
}
