#include "writers/msg_writer.h"

#include <algorithm>
#include <cstdio>
#include <span>
#include <vector>

#include "platform/compound_file.h"
#include "store/pst_class.h"
#include "writers/code_page_text.h"
#include "writers/item_forms.h"
#include "writers/msg_named_properties.h"
#include "writers/msg_named_values.h"
#include "writers/msg_property_set.h"

namespace {

constexpr std::int32_t kAttachMethodByValue = 1;
constexpr std::int32_t kAttachMethodOle = 6;  // ATTACH_OLE: the data is an OLE object's storage
constexpr std::int32_t kObjectTypeMailUser = 6;  // MAPI_MAILUSER
constexpr std::int32_t kObjectTypeAttachment = 7;  // MAPI_ATTACH
// The message's strings are Unicode (STORE_UNICODE_OK).
constexpr std::int32_t kStoreUnicodeOk = 0x00040000;

// CLSID of a message file's root storage {00020D0B-0000-0000-C000-000000000046}.
constexpr std::array<std::uint8_t, 16> kMessageClassId = {0x0B, 0x0D, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                                         0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

// Property ids ([MS-OXPROPS]).
enum : std::uint16_t {
    PidTagImportance = 0x0017,
    PidTagMessageClass = 0x001A,
    PidTagOriginatorDeliveryReportRequested = 0x0023,
    PidTagPriority = 0x0026,
    PidTagReadReceiptRequested = 0x0029,
    PidTagDeferredDeliveryTime = 0x000F,
    PidTagExpiryTime = 0x0015,
    PidTagSensitivity = 0x0036,
    PidTagSubject = 0x0037,
    PidTagClientSubmitTime = 0x0039,
    PidTagSentRepresentingSearchKey = 0x003B,
    PidTagSubjectPrefix = 0x003D,
    PidTagReceivedByEntryId = 0x003F,
    PidTagReceivedByName = 0x0040,
    PidTagSentRepresentingEntryId = 0x0041,
    PidTagSentRepresentingName = 0x0042,
    PidTagReceivedRepresentingEntryId = 0x0043,
    PidTagReceivedRepresentingName = 0x0044,
    PidTagReplyRecipientNames = 0x0050,
    PidTagReceivedBySearchKey = 0x0051,
    PidTagReceivedRepresentingSearchKey = 0x0052,
    PidTagResponseRequested = 0x0063,
    PidTagSentRepresentingAddressType = 0x0064,
    PidTagSentRepresentingEmailAddress = 0x0065,
    PidTagConversationTopic = 0x0070,
    PidTagConversationIndex = 0x0071,
    PidTagReceivedByAddressType = 0x0075,
    PidTagReceivedByEmailAddress = 0x0076,
    PidTagReceivedRepresentingAddressType = 0x0077,
    PidTagReceivedRepresentingEmailAddress = 0x0078,
    PidTagTransportMessageHeaders = 0x007D,
    PidTagRecipientType = 0x0C15,
    PidTagReplyRequested = 0x0C17,
    PidTagSenderEntryId = 0x0C19,
    PidTagSenderName = 0x0C1A,
    PidTagSenderSearchKey = 0x0C1D,
    PidTagSenderAddressType = 0x0C1E,
    PidTagSenderEmailAddress = 0x0C1F,
    PidTagDisplayBcc = 0x0E02,
    PidTagDisplayCc = 0x0E03,
    PidTagDisplayTo = 0x0E04,
    PidTagMessageDeliveryTime = 0x0E06,
    PidTagMessageFlags = 0x0E07,
    PidTagNormalizedSubject = 0x0E1D,
    PidTagRtfInSync = 0x0E1F,
    PidTagAttachNumber = 0x0E21,
    PidTagObjectType = 0x0FFE,
    PidTagEntryId = 0x0FFF,
    PidTagBody = 0x1000,
    PidTagReportText = 0x1001,
    PidTagRtfSyncBodyCrc = 0x1006,
    PidTagRtfSyncBodyCount = 0x1007,
    PidTagRtfSyncBodyTag = 0x1008,
    PidTagRtfCompressed = 0x1009,
    PidTagRtfSyncPrefixCount = 0x1010,
    PidTagRtfSyncTrailingCount = 0x1011,
    PidTagHtml = 0x1013,
    PidTagInternetMessageId = 0x1035,
    PidTagInternetReferences = 0x1039,
    PidTagInReplyToId = 0x1042,
    PidTagOriginalMessageId = 0x1046,
    PidTagFlagStatus = 0x1090,
    PidTagRowid = 0x3000,
    PidTagDisplayName = 0x3001,
    PidTagAddressType = 0x3002,
    PidTagEmailAddress = 0x3003,
    PidTagComment = 0x3004,
    PidTagSearchKey = 0x300B,
    PidTagCreationTime = 0x3007,
    PidTagLastModificationTime = 0x3008,
    PidTagStoreSupportMask = 0x340D,
    PidTagAttachDataBinary = 0x3701,  // also PidTagAttachDataObject
    PidTagAttachFilename = 0x3704,
    PidTagAttachMethod = 0x3705,
    PidTagAttachLongFilename = 0x3707,
    PidTagAttachPathname = 0x3708,
    PidTagRenderingPosition = 0x370B,
    PidTagAttachMimeTag = 0x370E,
    PidTagAttachContentId = 0x3712,
    PidTagDisplayType = 0x3900,
    PidTagSmtpAddress = 0x39FE,
    PidTagInternetCodepage = 0x3FDE,
    PidTagSenderSmtpAddress = 0x5D01,
    PidTagSentRepresentingSmtpAddress = 0x5D02,
    PidTagAttachmentHidden = 0x7FFE,
};

// "__recip_version1.0_#0000000A", "__attach_version1.0_#0000000A".
std::string NumberedName(const char* prefix, std::uint32_t n) {
    char name[40];
    std::snprintf(name, sizeof name, "%s%08X", prefix, n);
    return name;
}

// Upper-case hexadecimal text back to its bytes; nothing when it is not
// such text.
std::optional<std::vector<std::uint8_t>> HexBytes(std::u16string_view hex) {
    auto digit = [](char16_t c) -> int {
        if (c >= u'0' && c <= u'9') return c - u'0';
        if (c >= u'A' && c <= u'F') return c - u'A' + 10;
        if (c >= u'a' && c <= u'f') return c - u'a' + 10;
        return -1;
    };
    if (hex.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    bytes.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = digit(hex[i]), lo = digit(hex[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
    }
    return bytes;
}

class MsgBuilder {
public:
    explicit MsgBuilder(WriteContext& context) : m_ctx(context) {}

    // The file's tree into `root`.
    bool Build(const ItemRecord& item, platform::CompoundEntry& root, std::string* error);

private:
    // Fills `storage` with the message's properties, recipients and
    // attachments. False only when the file cannot be written at all.
    bool Message(const ItemRecord& item, platform::CompoundEntry& storage, MsgObjectKind kind);
    void MessageProperties(const ItemRecord& item, MsgPropertySet& p);
    void EnvelopeProperties(const ItemRecord& item, const EnvelopeRecord& e, MsgPropertySet& p);
    bool Recipient(const ItemRecord& item, const RecipientRecord& r, std::uint32_t number,
                   platform::CompoundEntry& storage);
    // 1 written, 0 left out (with a note), -1 the file cannot be written.
    int Attachment(const AttachmentRecord& a, std::size_t ordinal, std::uint32_t number,
                   platform::CompoundEntry& storage);
    // The attached item's storage into `p`: 1, 0 or -1 as above.
    int AttachedItem(const AttachmentRecord& a, std::size_t ordinal, MsgPropertySet& p);
    // The data into `p`; an OLE object (`ole`) as its storage where its
    // data is a compound file. The method the file holds, or 0 when the data
    // is left out.
    std::int32_t AttachmentData(const AttachmentRecord& a, std::size_t ordinal, bool ole, MsgPropertySet& p);

    void Text(MsgPropertySet& p, std::uint16_t id, const ItemRecord& item, const ItemText& field) {
        if (field) p.SetString(id, item.Text16(field));
    }
    void Line(MsgPropertySet& p, std::uint16_t id, const ItemRecord& item, const ItemText& field) {
        // Texts shown on one line (a subject, a name, an address) keep no
        // control character that could start a header line of their own.
        if (field) p.SetString(id, OneLine(item.Text16(field)));
    }
    void Wide(MsgPropertySet& p, std::uint16_t id, const ItemWideText& field) {
        if (field) p.SetString(id, OneLine(*field));
    }
    void Bytes(MsgPropertySet& p, std::uint16_t id, const ItemBytes& field) {
        if (field) p.SetBinary(id, *field);
    }
    void Time(MsgPropertySet& p, std::uint16_t id, const ItemTime& field) {
        if (field) p.SetTime(id, *field);
    }
    bool Fail(const std::string& why) {
        if (m_error.empty()) m_error = why;
        return false;
    }

    WriteContext& m_ctx;
    MsgNamedPropertyMap m_names;
    std::string m_error;
    unsigned m_streamed = 0;  // attachments whose data is streamed when the file is written
    // Attached items whose attachments' data is streamed: they live until then.
    std::vector<std::unique_ptr<ItemRecord>> m_kept;
};

// Envelope fields written as they are, by kind. Texts shown on one line
// come first; the sender's own fields, which fall back to the represented
// sender's, are written apart.
struct TextField {
    std::uint16_t id;
    ItemText EnvelopeRecord::*field;
};
struct BytesField {
    std::uint16_t id;
    ItemBytes EnvelopeRecord::*field;
};
struct TimeField {
    std::uint16_t id;
    ItemTime EnvelopeRecord::*field;
};

constexpr TextField kEnvelopeLines[] = {
    {PidTagConversationTopic, &EnvelopeRecord::PidTagConversationTopic},
    {PidTagSentRepresentingName, &EnvelopeRecord::PidTagSentRepresentingName},
    {PidTagSentRepresentingAddressType, &EnvelopeRecord::PidTagSentRepresentingAddressType},
    {PidTagSentRepresentingEmailAddress, &EnvelopeRecord::PidTagSentRepresentingEmailAddress},
    {PidTagReceivedByName, &EnvelopeRecord::PidTagReceivedByName},
    {PidTagReceivedByAddressType, &EnvelopeRecord::PidTagReceivedByAddressType},
    {PidTagReceivedByEmailAddress, &EnvelopeRecord::PidTagReceivedByEmailAddress},
    {PidTagReceivedRepresentingName, &EnvelopeRecord::PidTagReceivedRepresentingName},
    {PidTagReceivedRepresentingAddressType, &EnvelopeRecord::PidTagReceivedRepresentingAddressType},
    {PidTagReceivedRepresentingEmailAddress, &EnvelopeRecord::PidTagReceivedRepresentingEmailAddress},
    {PidTagReplyRecipientNames, &EnvelopeRecord::PidTagReplyRecipientNames},
    {PidTagDisplayTo, &EnvelopeRecord::PidTagDisplayTo},
    {PidTagDisplayCc, &EnvelopeRecord::PidTagDisplayCc},
    {PidTagDisplayBcc, &EnvelopeRecord::PidTagDisplayBcc},
    {PidTagInternetMessageId, &EnvelopeRecord::PidTagInternetMessageId},
    {PidTagInReplyToId, &EnvelopeRecord::PidTagInReplyToId},
    {PidTagOriginalMessageId, &EnvelopeRecord::PidTagOriginalMessageId},
    // The Internet addresses kept beside directory ones.
    {PidTagSenderSmtpAddress, &EnvelopeRecord::PidTagSenderSmtpAddress},
    {PidTagSentRepresentingSmtpAddress, &EnvelopeRecord::PidTagSentRepresentingSmtpAddress},
};
constexpr TextField kEnvelopeTexts[] = {
    {PidTagTransportMessageHeaders, &EnvelopeRecord::PidTagTransportMessageHeaders},
    {PidTagBody, &EnvelopeRecord::PidTagBody},
    {PidTagReportText, &EnvelopeRecord::PidTagReportText},
    {PidTagInternetReferences, &EnvelopeRecord::PidTagInternetReferences},
};
constexpr BytesField kEnvelopeBytes[] = {
    {PidTagSentRepresentingEntryId, &EnvelopeRecord::PidTagSentRepresentingEntryId},
    {PidTagSentRepresentingSearchKey, &EnvelopeRecord::PidTagSentRepresentingSearchKey},
    {PidTagSenderEntryId, &EnvelopeRecord::PidTagSenderEntryId},
    {PidTagSenderSearchKey, &EnvelopeRecord::PidTagSenderSearchKey},
    {PidTagReceivedByEntryId, &EnvelopeRecord::PidTagReceivedByEntryId},
    {PidTagReceivedBySearchKey, &EnvelopeRecord::PidTagReceivedBySearchKey},
    {PidTagReceivedRepresentingEntryId, &EnvelopeRecord::PidTagReceivedRepresentingEntryId},
    {PidTagReceivedRepresentingSearchKey, &EnvelopeRecord::PidTagReceivedRepresentingSearchKey},
    {PidTagHtml, &EnvelopeRecord::PidTagHtml},
};
constexpr TimeField kEnvelopeTimes[] = {
    {PidTagMessageDeliveryTime, &EnvelopeRecord::PidTagMessageDeliveryTime},
    {PidTagClientSubmitTime, &EnvelopeRecord::PidTagClientSubmitTime},
    {PidTagDeferredDeliveryTime, &EnvelopeRecord::PidTagDeferredDeliveryTime},
    {PidTagExpiryTime, &EnvelopeRecord::PidTagExpiryTime},
};

void MsgBuilder::EnvelopeProperties(const ItemRecord& item, const EnvelopeRecord& e, MsgPropertySet& p) {
    if (e.PidTagSubject) {
        // The stored subject's marker gave the length of its reply or forward
        // prefix; the subject keeps the prefix, the normalized subject not.
        const CString subject = OneLine(item.Text16(e.PidTagSubject->text));
        const std::size_t prefix =
            e.PidTagSubject->controlByte == 1 ? std::min<std::size_t>(e.PidTagSubject->prefixLength, subject.size()) : 0;
        p.SetString(PidTagSubject, subject);
        p.SetString(PidTagSubjectPrefix, std::u16string_view(subject).substr(0, prefix));
        p.SetString(PidTagNormalizedSubject, std::u16string_view(subject).substr(prefix));
    }
    for (const TextField& f : kEnvelopeLines) Line(p, f.id, item, e.*f.field);
    for (const TextField& f : kEnvelopeTexts) Text(p, f.id, item, e.*f.field);
    for (const BytesField& f : kEnvelopeBytes) Bytes(p, f.id, e.*f.field);
    for (const TimeField& f : kEnvelopeTimes) Time(p, f.id, e.*f.field);
    if (e.PidTagConversationIndex)
        if (const auto bytes = HexBytes(*e.PidTagConversationIndex)) p.SetBinary(PidTagConversationIndex, *bytes);

    // Who sent it and on whose behalf are two people when a service or a
    // delegate sends for someone: each name stays in its own property. An
    // item that stored no sender of its own has the represented one's name,
    // address and type in the sender's place.
    Line(p, PidTagSenderName, item, e.PidTagSenderName ? e.PidTagSenderName : e.PidTagSentRepresentingName);
    Line(p, PidTagSenderAddressType, item,
         e.PidTagSenderAddressType ? e.PidTagSenderAddressType : e.PidTagSentRepresentingAddressType);
    Line(p, PidTagSenderEmailAddress, item,
         e.PidTagSenderEmailAddress ? e.PidTagSenderEmailAddress : e.PidTagSentRepresentingEmailAddress);

    if (e.PidTagRtfCompressed) {
        p.SetBinary(PidTagRtfCompressed, *e.PidTagRtfCompressed);
        p.SetBoolean(PidTagRtfInSync, e.PidTagRtfInSync != 0);
        if (e.PidTagRtfSyncBodyCrc) p.SetLong(PidTagRtfSyncBodyCrc, e.PidTagRtfSyncBodyCrc);
        if (e.PidTagRtfSyncBodyCount) p.SetLong(PidTagRtfSyncBodyCount, e.PidTagRtfSyncBodyCount);
        Text(p, PidTagRtfSyncBodyTag, item, e.PidTagRtfSyncBodyTag);
        if (e.PidTagRtfSyncPrefixCount) p.SetLong(PidTagRtfSyncPrefixCount, e.PidTagRtfSyncPrefixCount);
        if (e.PidTagRtfSyncTrailingCount) p.SetLong(PidTagRtfSyncTrailingCount, e.PidTagRtfSyncTrailingCount);
    }
    if (e.PidTagInternetCodepage) p.SetLong(PidTagInternetCodepage, e.PidTagInternetCodepage);
    // A message without the unsent flag opens as a received or sent one.
    p.SetLong(PidTagMessageFlags, e.PidTagMessageFlags);
    if (e.hasPidTagImportance) p.SetLong(PidTagImportance, e.PidTagImportance);
    p.SetLong(PidTagPriority, e.PidTagPriority);
    p.SetLong(PidTagSensitivity, e.PidTagSensitivity);
    if (e.PidTagFlagStatus) p.SetLong(PidTagFlagStatus, e.PidTagFlagStatus);
    if (e.PidTagReadReceiptRequested) p.SetBoolean(PidTagReadReceiptRequested, true);
    if (e.PidTagOriginatorDeliveryReportRequested) p.SetBoolean(PidTagOriginatorDeliveryReportRequested, true);
    if (e.PidTagReplyRequested) p.SetBoolean(PidTagReplyRequested, true);
}

void MsgBuilder::MessageProperties(const ItemRecord& item, MsgPropertySet& p) {
    Line(p, PidTagMessageClass, item, item.PidTagMessageClass);
    Text(p, PidTagComment, item, item.PidTagComment);
    Time(p, PidTagCreationTime, item.PidTagCreationTime);
    Time(p, PidTagLastModificationTime, item.PidTagLastModificationTime);
    if (item.PidTagResponseRequested) p.SetBoolean(PidTagResponseRequested, true);
    if (item.pEnvelope) EnvelopeProperties(item, *item.pEnvelope, p);
    SetNamedValues(item, m_names, p);
}

bool MsgBuilder::Recipient(const ItemRecord& item, const RecipientRecord& r, std::uint32_t number,
                           platform::CompoundEntry& storage) {
    platform::CompoundEntry recip = platform::CompoundEntry::Storage(NumberedName("__recip_version1.0_#", number));
    MsgPropertySet p;
    p.SetLong(PidTagRowid, static_cast<std::int32_t>(number));
    p.SetLong(PidTagObjectType, kObjectTypeMailUser);
    p.SetLong(PidTagDisplayType, 0);  // DT_MAILUSER
    p.SetLong(PidTagRecipientType, r.PidTagRecipientType);  // with its MAPI_SUBMITTED bit, as stored
    Line(p, PidTagDisplayName, item, r.PidTagDisplayName);
    Line(p, PidTagAddressType, item, r.PidTagAddressType);
    Line(p, PidTagEmailAddress, item, r.PidTagEmailAddress);
    Line(p, PidTagSmtpAddress, item, r.PidTagSmtpAddress);
    // Where a row keeps no address of its own (a server's report), its
    // one-off entry id and search key still name it.
    Bytes(p, PidTagEntryId, r.PidTagEntryId);
    Bytes(p, PidTagSearchKey, r.PidTagSearchKey);
    if (!p.WriteTo(recip, MsgObjectKind::Recipient)) return Fail("a recipient's value is too long for a .msg file");
    storage.children.push_back(std::move(recip));
    return true;
}

std::int32_t MsgBuilder::AttachmentData(const AttachmentRecord& a, std::size_t ordinal, bool ole,
                                       MsgPropertySet& p) {
    std::vector<std::uint8_t> loaded;
    std::span<const std::uint8_t> data;
    // The compound file is written as one tree, so data at any depth can be
    // streamed into its place.
    const TakenData taken = TakeAttachmentData(m_ctx, a, ordinal, m_ctx.streamLargeData, loaded, data);
    if (taken == TakenData::LeftOut) return 0;
    if (taken == TakenData::Large) {
        if (ole) NoteAttachment(m_ctx, ordinal, "the OLE object is too large to keep as one: its data is kept");
        ++m_streamed;
        // Streamed when the file is written, after the attached item it may
        // be in was left: its notes name that item all the same.
        p.SetStreamedBinary(PidTagAttachDataBinary, [&context = m_ctx, &a, ordinal,
                                                     names = m_ctx.embeddingNames](const auto& put, std::string* error) mutable {
            std::swap(context.embeddingNames, names);
            bool done = false;
            {
                const ItemDamage placed(&context.reader, AttachedItemPlace(context.embeddingNames));
                std::uint64_t bytes = 0;
                done = StreamAttachment(context, a, ordinal, put, &bytes, error);
            }
            std::swap(context.embeddingNames, names);
            return done;
        });
        return kAttachMethodByValue;
    }
    if (ole) {
        // The object's storage goes in as the attachment's storage, where a
        // client opens it with the application it names.
        std::string why;
        std::optional<platform::CompoundEntry> object = platform::ReadCompoundFile(
            std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), &why);
        if (object) {
            p.SetObject(PidTagAttachDataBinary, std::move(*object));
            return kAttachMethodOle;
        }
        NoteAttachment(m_ctx, ordinal, "the OLE object is kept as its data: " + why);
    }
    p.SetBinary(PidTagAttachDataBinary, data);
    return kAttachMethodByValue;
}

int MsgBuilder::AttachedItem(const AttachmentRecord& a, std::size_t ordinal, MsgPropertySet& p) {
    std::unique_ptr<ItemRecord> inner = TakeAttachedItem(m_ctx, a, ordinal);
    if (!inner) return 0;
    platform::CompoundEntry storage = platform::CompoundEntry::Storage({});
    const unsigned streamedBefore = m_streamed;
    bool written = false;
    {
        const AttachedItemScope within(m_ctx, a, ordinal);
        written = Message(*inner, storage, MsgObjectKind::AttachedMessage);
    }
    if (!written) return -1;
    // Its attachments' data is read when the file is written.
    if (m_streamed != streamedBefore) m_kept.push_back(std::move(inner));
    p.SetObject(PidTagAttachDataBinary, std::move(storage));
    return 1;
}

int MsgBuilder::Attachment(const AttachmentRecord& a, std::size_t ordinal, std::uint32_t number,
                           platform::CompoundEntry& storage) {
    MsgPropertySet p;
    if (a.PidTagAttachMethod == kAttachMethodEmbedded) {
        const int done = AttachedItem(a, ordinal, p);
        if (done <= 0) return done;
        p.SetLong(PidTagAttachMethod, kAttachMethodEmbedded);
    } else {
        // An OLE object stays one; any other stored method (a reference to
        // a file or a web address whose data the store kept) is written as
        // the data itself.
        const std::int32_t method = AttachmentData(a, ordinal, a.PidTagAttachMethod == kAttachMethodOle, p);
        if (method == 0) return 0;
        p.SetLong(PidTagAttachMethod, method);
    }
    p.SetLong(PidTagAttachNumber, static_cast<std::int32_t>(number));
    p.SetLong(PidTagObjectType, kObjectTypeAttachment);
    Wide(p, PidTagAttachFilename, a.PidTagAttachFilename);
    // The record keeps the display name where no long file name was stored.
    if (a.bLongFilenameIsDisplayName) {
        Wide(p, PidTagDisplayName, a.PidTagAttachLongFilename);
    } else {
        Wide(p, PidTagAttachLongFilename, a.PidTagAttachLongFilename);
        Wide(p, PidTagDisplayName, a.PidTagAttachLongFilename ? a.PidTagAttachLongFilename : a.PidTagAttachFilename);
    }
    Wide(p, PidTagAttachMimeTag, a.PidTagAttachMimeTag);
    Wide(p, PidTagAttachContentId, a.PidTagAttachContentId);
    Wide(p, PidTagAttachPathname, a.PidTagAttachPathname);
    // The record holds 0 also where no position was stored; that is where
    // an attachment without one is shown too.
    if (a.PidTagRenderingPosition) p.SetLong(PidTagRenderingPosition, a.PidTagRenderingPosition);
    if (a.PidTagAttachmentHidden) p.SetBoolean(PidTagAttachmentHidden, true);

    platform::CompoundEntry attach = platform::CompoundEntry::Storage(NumberedName("__attach_version1.0_#", number));
    if (!p.WriteTo(attach, MsgObjectKind::Attachment)) {
        Fail("an attachment's value is too long for a .msg file");
        return -1;
    }
    storage.children.push_back(std::move(attach));
    return 1;
}

bool MsgBuilder::Message(const ItemRecord& item, platform::CompoundEntry& storage, MsgObjectKind kind) {
    MsgPropertySet p;
    MessageProperties(item, p);
    if (kind == MsgObjectKind::Message) p.SetLong(PidTagStoreSupportMask, kStoreUnicodeOk);

    std::uint32_t recipients = 0;
    for (const RecipientRecord& r : item.recipients)
        if (!Recipient(item, r, recipients++, storage)) return false;
    std::uint32_t attachments = 0;
    std::size_t ordinal = 0;
    for (const auto& a : item.attachments) {
        ++ordinal;
        if (!a) continue;
        const int done = Attachment(*a, ordinal, attachments, storage);
        if (done < 0) return false;
        attachments += static_cast<std::uint32_t>(done);
    }
    if (!p.WriteTo(storage, kind, recipients, attachments)) return Fail("a value is too long for a .msg file");
    return true;
}

bool MsgBuilder::Build(const ItemRecord& item, platform::CompoundEntry& root, std::string* error) {
    root = platform::CompoundEntry::Storage("Root Entry");
    root.classId = kMessageClassId;
    if (!Message(item, root, MsgObjectKind::Message)) {
        if (error) *error = m_error;
        return false;
    }
    root.children.push_back(m_names.Storage());
    return true;
}

}  // namespace

std::optional<std::string> BuildMsg(WriteContext& context, const ItemRecord& item, std::string* error) {
    return BuildWithinMemory(error, [&]() -> std::optional<std::string> {
        platform::CompoundEntry root;
        if (!MsgBuilder(context).Build(item, root, error)) return std::nullopt;
        return platform::CompoundFileBytes(root, error);
    });
}

bool StreamMsg(WriteContext& context, const ItemRecord& item, int fd, std::string* error) {
    context.streamLargeData = true;
    const std::optional<std::string> done = BuildWithinMemory(error, [&]() -> std::optional<std::string> {
        MsgBuilder builder(context);
        platform::CompoundEntry root;
        if (!builder.Build(item, root, error) || !platform::WriteCompoundFile(root, fd, error)) return std::nullopt;
        return std::string();
    });
    return done.has_value();
}

WriteResult WriteMsg(PstClass& reader, const ItemRecord& item, const std::string& path, const WriterOptions& options) {
    return WriteItemFile(&BuildMsg, reader, item, path, options);
}
