#pragma once
#include <string>

// The program's text type: UTF-16 code units, as the store's Unicode strings
// and the user interface use them. (wchar_t is 32-bit here, so it is not used.)
using CString = std::u16string;
