/*
 * Builds the vCard 3.0 text of a contact item. CardBuilder adds content lines in a fixed order:
 * BEGIN and VERSION, then N and FN, then the contact's own properties (organization, nickname,
 * e-mails, three addresses, telephones, work fields, dates, free/busy URL), the body as NOTE, the
 * picture, and END. Tables of member pointers tie each line name to a ContactRecord field, so one
 * helper writes any of them, and only when the field holds a value. BuildVCard refuses an item
 * with neither a contact nor an envelope part, and WriteVCard passes BuildVCard to WriteItemFile.
 */
#include "writers/vcard_writer.h"

#include <algorithm>
#include <array>
#include <new>
#include <string_view>

#include "store/pst_class.h"
#include "writers/base64_text.h"
#include "writers/calendar_time.h"
#include "writers/contact_picture.h"
#include "writers/content_lines.h"
#include "writers/item_forms.h"

namespace {

using Field = ItemText ContactRecord::*;

// A line name and the field it reads. A name may appear in several entries (two work voice
// numbers), and each present field gives its own line.
struct FieldLine {
    const char* name;
    Field field;
};

// In this order; the types say what each number is (RFC 2426 section 3.3.1).
constexpr std::array<FieldLine, 19> kTelephoneLines = {{
    {"TEL;TYPE=work,fax", &ContactRecord::PidTagBusinessFaxNumber},
    {"TEL;TYPE=work,voice", &ContactRecord::PidTagBusinessTelephoneNumber},
    {"TEL;TYPE=work,voice", &ContactRecord::PidTagBusiness2TelephoneNumber},
    {"TEL;TYPE=car,voice", &ContactRecord::PidTagCarTelephoneNumber},
    {"TEL;TYPE=home,fax", &ContactRecord::PidTagHomeFaxNumber},
    {"TEL;TYPE=home,voice", &ContactRecord::PidTagHomeTelephoneNumber},
    {"TEL;TYPE=home,voice", &ContactRecord::PidTagHome2TelephoneNumber},
    {"TEL;TYPE=isdn", &ContactRecord::PidTagIsdnNumber},
    {"TEL;TYPE=cell,voice", &ContactRecord::PidTagMobileTelephoneNumber},
    {"TEL;TYPE=msg", &ContactRecord::PidTagOtherTelephoneNumber},
    {"TEL;TYPE=pager", &ContactRecord::PidTagPagerTelephoneNumber},
    {"TEL;TYPE=fax,pref", &ContactRecord::PidTagPrimaryFaxNumber},
    {"TEL;TYPE=phone,pref", &ContactRecord::PidTagPrimaryTelephoneNumber},
    {"TEL;TYPE=voice,radio", &ContactRecord::PidTagRadioTelephoneNumber},
    {"EMAIL;TYPE=tlx", &ContactRecord::PidTagTelexNumber},
    {"TEL;TYPE=ttytdd", &ContactRecord::PidTagTelecommunicationsDeviceForDeafTelephoneNumber},
    {"TEL;TYPE=voice,callback", &ContactRecord::PidTagCallbackTelephoneNumber},
    {"TEL;TYPE=voice,company", &ContactRecord::PidTagCompanyMainTelephoneNumber},
    {"TEL;TYPE=voice,assistant", &ContactRecord::PidTagAssistantTelephoneNumber},
}};

// Written after the telephones, in this order, each only when its field holds a value.
constexpr std::array<FieldLine, 7> kWorkLines = {{
    {"TITLE", &ContactRecord::PidTagTitle},
    {"ROLE", &ContactRecord::PidTagProfession},
    {"URL;TYPE=work", &ContactRecord::PidTagBusinessHomePage},
    {"X-MS-ASSISTANT", &ContactRecord::PidTagAssistant},
    {"X-MS-MANAGER", &ContactRecord::PidTagManagerName},
    {"X-MS-SPOUSE", &ContactRecord::PidTagSpouseName},
    {"X-MS-IMADDRESS", &ContactRecord::PidLidInstantMessagingAddress},
}};

// One postal address: its seven components (RFC 2426 section 3.2.1), the
// whole address text for its LABEL line, and where a contact that holds none
// of the components in the first fields keeps them instead (null where there
// is no such place).
struct AddressLines {
    // Put after "ADR;TYPE=" and "LABEL;TYPE=".
    const char* type;
    // extended is null for home and postal, so that slot of their ADR stays an empty component.
    Field postOfficeBox, extended, street, locality, region, postalCode, country, label;
    // Only the work address sets these; for home and postal they stay null and no fallback
    // happens.
    Field namedPostOfficeBox = nullptr, namedStreet = nullptr, namedLocality = nullptr, namedRegion = nullptr,
          namedPostalCode = nullptr, namedCountry = nullptr;
};

constexpr std::array<AddressLines, 3> kAddresses = {{
    {"home", &ContactRecord::PidTagHomeAddressPostOfficeBox, nullptr, &ContactRecord::PidTagHomeAddressStreet,
     &ContactRecord::PidTagHomeAddressCity, &ContactRecord::PidTagHomeAddressStateOrProvince,
     &ContactRecord::PidTagHomeAddressPostalCode, &ContactRecord::PidTagHomeAddressCountry,
     &ContactRecord::PidLidHomeAddress},
    {"work", &ContactRecord::PidTagPostOfficeBox, &ContactRecord::PidTagOfficeLocation,
     &ContactRecord::PidTagStreetAddress, &ContactRecord::PidTagLocality, &ContactRecord::PidTagStateOrProvince,
     &ContactRecord::PidTagPostalCode, &ContactRecord::PidTagCountry, &ContactRecord::PidLidWorkAddress,
     &ContactRecord::PidLidWorkAddressPostOfficeBox, &ContactRecord::PidLidWorkAddressStreet,
     &ContactRecord::PidLidWorkAddressCity, &ContactRecord::PidLidWorkAddressState,
     &ContactRecord::PidLidWorkAddressPostalCode, &ContactRecord::PidLidWorkAddressCountry},
    {"postal", &ContactRecord::PidTagOtherAddressPostOfficeBox, nullptr, &ContactRecord::PidTagOtherAddressStreet,
     &ContactRecord::PidTagOtherAddressCity, &ContactRecord::PidTagOtherAddressStateOrProvince,
     &ContactRecord::PidTagOtherAddressPostalCode, &ContactRecord::PidTagOtherAddressCountry,
     &ContactRecord::PidLidOtherAddress},
}};

class CardBuilder {
public:
    CardBuilder(WriteContext& context, const ItemRecord& record) : m_context(context), m_record(record) {}

    // N and FN are written even for an item with only an envelope: N is then four semicolons, and
    // FN comes from the subject.
    std::string Build() {
        m_lines.Add("BEGIN", "VCARD");
        m_lines.Add("VERSION", "3.0");
        AddNames();
        if (m_record.pContact) AddContact(*m_record.pContact);
        // A present body, even an empty one, gives a NOTE line.
        if (m_record.pEnvelope && m_record.pEnvelope->PidTagBody)
            m_lines.Add("NOTE", EscapeText(m_record.Text8(m_record.pEnvelope->PidTagBody)));
        AddPicture();
        m_lines.Add("END", "VCARD");
        return m_lines.Take();
    }

private:
    // Never give it a null field: Component checks for null before calling it.
    std::string Text(Field field) const {
        return m_record.pContact ? m_record.Text8((*m_record.pContact).*field) : std::string();
    }
    // Tests presence, not content, so a stored empty text still writes a line with an empty value.
    bool Has(Field field) const { return m_record.pContact && ((*m_record.pContact).*field).has_value(); }
    // A stored text as one escaped component.
    std::string Component(Field field) const { return field ? EscapeText(Text(field)) : std::string(); }
    void AddText(std::string_view name, Field field) {
        if (Has(field)) m_lines.Add(name, Component(field));
    }

    std::string Subject() const {
        const EnvelopeRecord* envelope = m_record.pEnvelope.get();
        if (!envelope || !envelope->PidTagSubject) return {};
        return m_record.Text8(envelope->PidTagSubject->text);
    }

    // N: family, given, additional, prefixes, suffixes (RFC 2426 section
    // 3.1.2). FN: the name as shown; for a contact stored without name parts
    // the name it is shown under (its subject, then its file-as text).
    void AddNames() {
        const Field parts[] = {&ContactRecord::PidTagSurname, &ContactRecord::PidTagGivenName,
                               &ContactRecord::PidTagMiddleName, &ContactRecord::PidTagDisplayNamePrefix,
                               &ContactRecord::PidTagGeneration};
        std::string n;
        // Example: surname "Smith" and given name "Ann", the rest absent, give "Smith;Ann;;;".
        for (std::size_t i = 0; i < std::size(parts); ++i) n += (i ? ";" : "") + Component(parts[i]);
        m_lines.Add("N", n);

        std::string fn;
        // Display order: prefix, given, middle, surname, suffix, with a space only between
        // non-empty parts. Example: "Dr", "Ann", "Smith" give "Dr Ann Smith". The parts are joined
        // unescaped and escaped once below.
        for (const Field field : {parts[3], parts[1], parts[2], parts[0], parts[4]}) {
            const std::string part = Text(field);
            if (part.empty()) continue;
            if (!fn.empty()) fn += ' ';
            fn += part;
        }
        if (fn.empty()) fn = Subject();
        if (fn.empty()) fn = Text(&ContactRecord::PidLidFileUnder);
        m_lines.Add("FN", EscapeText(fn));
    }

    void AddContact(const ContactRecord& contact) {
        // Department is added only beside a company; a department alone gives no ORG line.
        if (contact.PidTagCompanyName) {
            std::string org = Component(&ContactRecord::PidTagCompanyName);
            if (contact.PidTagDepartmentName) org += ";" + Component(&ContactRecord::PidTagDepartmentName);
            m_lines.Add("ORG", org);
        }
        AddText("NICKNAME", &ContactRecord::PidTagNickname);
        // The first EMAIL is read from Property8011 only when the Email1 display name is absent.
        AddText("EMAIL", contact.PidLidEmail1OriginalDisplayName ? &ContactRecord::PidLidEmail1OriginalDisplayName
                                                                   : &ContactRecord::Property8011);
        AddText("EMAIL", &ContactRecord::PidLidEmail2OriginalDisplayName);
        AddText("EMAIL", &ContactRecord::PidLidEmail3OriginalDisplayName);
        for (const AddressLines& a : kAddresses) {
            Field components[] = {a.postOfficeBox, a.extended, a.street, a.locality,
                                  a.region,        a.postalCode, a.country};
            const Field named[] = {a.namedPostOfficeBox, nullptr, a.namedStreet, a.namedLocality,
                                   a.namedRegion,        a.namedPostalCode, a.namedCountry};
            // Office location (extended) is left out of this test, so an office location alone
            // still lets the work address take its named fields.
            const bool storedAsTags = std::any_of(std::begin(components), std::end(components),
                                                  [&](Field f) { return f && f != a.extended && Has(f); });
            // Example: a work contact holding only PidLidWorkAddressCity gets it as the locality.
            // Slot 1 has no named field, so the office location stays.
            if (!storedAsTags)
                for (std::size_t i = 0; i < std::size(components); ++i)
                    if (named[i]) components[i] = named[i];
            std::string adr;
            for (std::size_t i = 0; i < std::size(components); ++i) adr += (i ? ";" : "") + Component(components[i]);
            // Written for all three types even when empty. An address with no components is six
            // semicolons.
            m_lines.Add(std::string("ADR;TYPE=") + a.type, adr);
            AddText(std::string("LABEL;TYPE=") + a.type, a.label);
        }
        for (const FieldLine& line : kTelephoneLines) AddText(line.name, line.field);
        for (const FieldLine& line : kWorkLines) AddText(line.name, line.field);
        AddDate("BDAY", contact.PidTagBirthday);
        AddDate("X-MS-ANNIVERSARY", contact.PidTagWeddingAnniversary);
        AddText("FBURL", &ContactRecord::PidLidFreeBusyLocation);
    }

    // A date that cannot be written as a date is left out: "BDAY:" must hold one.
    void AddDate(const char* name, const ItemTime& time) {
        // A missing time writes nothing, and so does one IsoDateText cannot turn into a date.
        if (!time) return;
        if (const std::optional<std::string> date = IsoDateText(*time)) m_lines.Add(name, *date);
    }

    void AddPicture() {
        // A missing or zero-length picture writes no PHOTO line.
        const std::optional<std::vector<std::uint8_t>> picture = ReadContactPicture(m_context, m_record);
        if (!picture || picture->empty()) return;
        m_lines.Add(std::string("PHOTO;ENCODING=b") + PictureType(*picture), Base64EncodeAlloc(*picture));
    }

    // The image type by its signature; none when it is not one of these.
    static const char* PictureType(const std::vector<std::uint8_t>& data) {
        // At most four bytes are compared. Data shorter than a signature cannot match it, but two
        // bytes "BM" still count as BMP.
        const std::string_view head(reinterpret_cast<const char*>(data.data()), std::min<std::size_t>(data.size(), 4));
        if (head.starts_with("\xFF\xD8\xFF")) return ";TYPE=JPEG";
        if (head.starts_with("\x89PNG")) return ";TYPE=PNG";
        if (head.starts_with("GIF8")) return ";TYPE=GIF";
        if (head.starts_with("BM")) return ";TYPE=BMP";
        return "";
    }

    WriteContext& m_context;
    const ItemRecord& m_record;
    ContentLines m_lines;
};

}  // namespace

// An envelope alone is enough: the card then carries only names from the subject and the body as
// NOTE.
std::optional<std::string> BuildVCard(WriteContext& context, const ItemRecord& item, std::string* error) {
    if (!item.pContact && !item.pEnvelope) {
        if (error) *error = "the item holds no contact properties";
        return std::nullopt;
    }
    // The builder is a temporary; it holds references to context and item only for this call.
    return BuildWithinMemory(error, [&] { return CardBuilder(context, item).Build(); });
}

// Writing the file to path is left to WriteItemFile, which gets BuildVCard as the builder.
WriteResult WriteVCard(PstClass& reader, const ItemRecord& item, const std::string& path,
                       const WriterOptions& options) {
    return WriteItemFile(&BuildVCard, reader, item, path, options);
}
