// Linked with every object of rostrel_core and without QtWidgets (see
// src/CMakeLists.txt): that it links at all is the check. Running it puts a
// few entries through the list and the list file's format, so the test also
// shows the core working on its own.
#include "core/list/AddressList.h"
#include "core/list/ListFile.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    AddressListModel list;
    list.Insert(QStringLiteral("b@example.com"));
    list.Insert(QStringLiteral("A@example.com"));
    const QByteArray file = FormatListFile(list.Store());
    if (file != "A@example.com\r\nb@example.com\r\n") {
        std::fprintf(stderr, "unexpected list file: %s\n", file.constData());
        return 1;
    }
    return 0;
}
