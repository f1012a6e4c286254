#pragma once
#include <string_view>

#include "mime/mime_part.h"

namespace mime {

// A message: a body that also sets the envelope fields and the date.
class MimeMessage : public MimePart {
public:
    ~MimeMessage() override = default;

    void SetFrom(TextArg value, TextArg charset = {}) { SetFieldValue("From", value, charset); }
    void SetTo(TextArg value, TextArg charset = {}) { SetFieldValue("To", value, charset); }
    void SetCc(TextArg value, TextArg charset = {}) { SetFieldValue("CC", value, charset); }
    void SetBcc(TextArg value, TextArg charset = {}) { SetFieldValue("BCC", value, charset); }
    void SetSubject(TextArg value, TextArg charset = {}) {
        SetFieldValue("Subject", value, charset);
    }
    // Sets "Date" from a local date and time (month 1 to 12), with the zone
    // offset in force at that time. A time that cannot be converted (before
    // 1970, or out of range) leaves "Date" as it was and returns false.
    bool SetDate(int year, int month, int day, int hour, int minute, int second);
};

}  // namespace mime
