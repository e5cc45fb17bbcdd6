#pragma once
// Carried data by type and name, from the Qt resource ":/<type>/<name>".
#include <QByteArray>
#include <QString>

namespace zel::platform {

// The name is compared without regard to case; empty when there is no such resource.
QByteArray LoadResource(const QString& type, const QString& name);
bool ResourceExists(const QString& type, const QString& name);

}  // namespace zel::platform
