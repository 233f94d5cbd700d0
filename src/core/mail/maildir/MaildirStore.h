// Maildir stores and their folders.
#pragma once

#include "core/mail/Backend.h"

#include <QString>
#include <memory>

namespace mailimpl {

std::shared_ptr<StoreBackend> MakeMaildirStore(const QString& name, const QString& path);
std::shared_ptr<FolderBackend> MakeMaildirFolder(const QString& name, const QString& path);

} // namespace mailimpl
