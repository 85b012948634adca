#pragma once

#include <QString>

namespace db {
struct RegistryPlace;
}

// What the main window's status line says of the registry it works on:
// "Реестр: PATH" for a file ("… — только чтение" when it opened for reading
// only), "Реестр: DATABASE на HOST, вход LOGIN (ROLE)" on a server, the port
// after the host where it is not the server's usual one.
QString registryNote(const db::RegistryPlace& place);
