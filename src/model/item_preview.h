#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/ustring.h"
#include "store/messaging/rtf_reader.h"

class PstClass;
struct ItemRecord;

// What the preview shows of one item, built from its record off the UI
// thread: the record is read, its bodies decoded and its RTF parsed here, so
// the window only has to put the result into its controls.

// The texts of the clicked row, taken on the UI thread at the click.
struct PreviewRowTexts {
    CString from;
    CString subject;
    CString date;
};

// How the viewer shows an item: 0 only the header band and the attachment
// names, 1 a contact, 2 an appointment, 3 a mail page, 4 a distribution list.
enum class PreviewKind { None = 0, Contact = 1, Appointment = 2, MailPage = 3, DistList = 4 };

// What a preview shows in the viewer's body area: the web page, the
// formatted RTF body, the plain body or the Name/Value list over the whole
// area; or two panes side by side, the RTF body on the left and the plain
// body (a mail without HTML) or the Name/Value list (a contact's or an
// appointment's notes beside its fields) on the right.
enum class PreviewBody { Page, Rich, Text, List, RichAndText, RichAndList };

struct PreviewAttachment {
    CString name;
    std::size_t ordinal = 0;  // 1 for the item's first attachment
    // An attached item (a mail inside the mail): saved as a message file of
    // its own, not as data.
    bool embedded = false;
    // An attached item's file extension, with its dot, as it is saved
    // (".eml", ".vcf", ".ics"); ".eml" when the item could not be read to
    // tell its type. Empty for data.
    std::string itemExtension;
};

struct PreviewProperty {
    CString name;
    CString value;
};

// An embedded part an HTML body refers to as cid:<id>.
struct PreviewCidPart {
    std::string mimeType;
    std::vector<std::uint8_t> bytes;
};

struct ItemPreviewContent {
    // False for a record without an envelope: the viewer shows the blank
    // page and nothing else.
    bool hasEnvelope = false;
    PreviewKind kind = PreviewKind::None;
    CString subject, from, to, attachLabel, date;
    std::vector<PreviewAttachment> attachments;
    // A mail page with an HTML body shows that body alone, as UTF-8, with the
    // parts it embeds by content id; nothing when it cannot be converted.
    bool hasHtml = false;
    std::optional<std::string> html;
    std::map<std::string, PreviewCidPart> cidParts;
    // The RTF body, read; and the plain body of a mail page without HTML.
    std::optional<RtfDocument> rtf;
    CString plainText;
    // The Name/Value list of a contact, an appointment or a distribution list.
    std::vector<PreviewProperty> properties;
    // What the viewer shows. A mail shows its HTML, else the HTML its RTF
    // body carries, else its formatted RTF body and its plain body side by
    // side (either alone when the other has no text). A contact, an
    // appointment or a distribution list shows its RTF notes beside its list
    // when they have text, else the list alone. A pane with nothing to read
    // is not shown.
    PreviewBody body = PreviewBody::Page;
    // What the preview cannot show and why, one line each, shown above the
    // body: an item that could not be read or that is damaged (also one a
    // Deep scan read without parts that lie outside its heap). Empty for an
    // item shown whole.
    std::vector<CString> notes;
    // Why what was read of the item may not be what the store held, as a
    // save of it gives the reasons, worded the same (the record's own damage,
    // the parts a Deep scan did not recover, a compressed RTF body that fails
    // its check, faults met while the preview read its parts). Empty for an
    // item read whole.
    std::vector<std::string> damage;
    // What the preview's own checks found (a compressed RTF body that fails
    // its CRC, attachment data cut short): NoteItemDamage puts them after the
    // faults of the blocks read, in the order a save gives them.
    std::vector<std::string> checkDamage;
    // Ordinal of the attachment named "ContactPicture.jpg" of a contact,
    // appointment or distribution list (0: none).
    std::size_t contactPictureOrdinal = 0;
};

// Bounds on the embedded parts kept for one preview: a hostile store must not
// make the window hold gigabytes.
inline constexpr std::uint64_t kMaxCidPartBytes = 64ull << 20;  // all parts of one item together
// The attachment data a preview reads to tell whether an item is damaged, all
// attachments of one item together.
inline constexpr std::uint64_t kMaxCheckedAttachmentBytes = 16ull << 20;

// The preview of an item. `reader` reads the data of embedded parts; the
// record is only read. `carved`: the item is a heap a Deep scan carved.
ItemPreviewContent BuildItemPreview(PstClass& reader, const ItemRecord& item, const PreviewRowTexts& row,
                                    bool carved = false);
// The preview of a row whose item cannot be read (no record, or one without
// its envelope): the row's texts in the header band and a note that says so.
ItemPreviewContent UnreadableItemPreview(const PreviewRowTexts& row);

// The notes, as the preview shows them.
inline constexpr char16_t kUnreadableItemNote[] =
    u"This item could not be read from the store: its data is damaged or missing.";
// The damaged item's note begins so; its reasons follow, "; " between them.
inline constexpr char16_t kDamagedItemNote[] = u"This item is damaged, what shows is what could be read: ";

// Adds to `content` the damage met while it was built (`more`, each reason
// once) and, when there is any, the note that says so with every reason.
void NoteItemDamage(ItemPreviewContent& content, const std::vector<std::string>& more);
// The reasons as one text, "; " between them, as a save's log line and
// ostdump's damaged line give them.
std::string DamageText(const std::vector<std::string>& damage);

// The Name/Value lists, each in the order the viewer shows them. Empty when
// the record lacks its part (no contact properties, no members); an
// appointment without schedule properties still lists what its envelope and
// the record hold.
std::vector<PreviewProperty> ContactProperties(const ItemRecord& item);
std::vector<PreviewProperty> AppointmentProperties(const ItemRecord& item);
std::vector<PreviewProperty> DistListMembers(const ItemRecord& item);
