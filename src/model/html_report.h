#pragma once
#include <string>

#include "platform/ustring.h"

class MessageGridModel;

// The HTML report of the message grid: the rows the grid shows, in the order
// it shows them, as one table under a header row of the column names. Every
// text is escaped, so nothing of an item's texts can become markup; an empty
// cell holds a non-breaking space.
CString BuildHtmlReport(const MessageGridModel& grid);

// The report as its file holds it: UTF-16 little-endian after the signature
// bytes FF FE.
std::string HtmlReportBytes(const CString& report);

// `text` with & < > " ' as character references, lone surrogates and control
// characters other than tab, CR and LF as U+FFFD.
CString EscapeHtml(const CString& text);
