#pragma once
#include <QString>

#include "platform/ustring.h"

// Our UTF-16 strings as Qt's and back, unit for unit.
QString ToQString(const CString& s);
CString FromQString(const QString& s);
