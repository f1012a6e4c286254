#pragma once
#include <string>

// An HTML text's own declaration of its encoding made to say UTF-8, for HTML
// the writers have converted to UTF-8: a browser that opens the saved part
// on its own honours the document's <meta> over the part's label, and would
// show the converted text as the old code page.
//
// Every <meta> tag's charset value is replaced by "utf-8", in both forms:
// <meta charset="windows-1252"> and <meta http-equiv="Content-Type"
// content="text/html; charset=windows-1252">. Nothing else changes; HTML
// without such a tag comes back as it was.
std::string DeclareUtf8Charset(std::string html);
