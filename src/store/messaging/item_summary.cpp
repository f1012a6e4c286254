// Folder display names and the short summaries of messages.
#include <optional>

#include "platform/codepage.h"
#include "platform/filetime.h"
#include "store/ltp/context_walk.h"
#include "store/ndb/ids.h"
#include "store/pst_class.h"

using namespace store::ltp;

namespace {

constexpr std::uint16_t kPidTagImportance = 0x0017;
constexpr std::uint16_t kPidTagMessageClass = 0x001A;
constexpr std::uint16_t kPidTagSubject = 0x0037;
constexpr std::uint16_t kPidTagClientSubmitTime = 0x0039;
constexpr std::uint16_t kPidTagSentRepresentingSearchKey = 0x003B;
constexpr std::uint16_t kPidTagSentRepresentingEntryId = 0x0041;
constexpr std::uint16_t kPidTagSentRepresentingName = 0x0042;
constexpr std::uint16_t kPidTagSentRepresentingEmailAddress = 0x0065;
constexpr std::uint16_t kPidTagSenderName = 0x0C1A;
constexpr std::uint16_t kPidTagSenderEmailAddress = 0x0C1F;
constexpr std::uint16_t kPidTagSenderSmtpAddress = 0x5D01;
constexpr std::uint16_t kPidTagSentRepresentingSmtpAddress = 0x5D02;
constexpr std::uint16_t kPidTagDisplayTo = 0x0E04;
constexpr std::uint16_t kPidTagMessageDeliveryTime = 0x0E06;
constexpr std::uint16_t kPidTagMessageFlags = 0x0E07;
constexpr std::uint32_t kMessageFlagHasAttach = 0x10;  // mfHasAttach
constexpr std::uint16_t kPidTagDisplayName = 0x3001;
constexpr std::uint16_t kPidTagCreationTime = 0x3007;
constexpr std::uint16_t kPidTagLastModificationTime = 0x3008;
constexpr std::uint64_t kNidAttachmentTable = 0x671;
constexpr int kNidTypeNormalMessage = 0x04;

bool IsDisplayName(std::int32_t id) { return id == kPidTagDisplayName; }

// The properties a summary keeps; the walk copies no other value.
bool IsSummaryProperty(std::int32_t id) {
    switch (id) {
    case kPidTagImportance:
    case kPidTagMessageClass:
    case kPidTagSubject:
    case kPidTagClientSubmitTime:
    case kPidTagSentRepresentingName:
    case kPidTagSentRepresentingEmailAddress:
    case kPidTagSentRepresentingSmtpAddress:
    case kPidTagSentRepresentingEntryId:
    case kPidTagSentRepresentingSearchKey:
    case kPidTagSenderName:
    case kPidTagSenderEmailAddress:
    case kPidTagSenderSmtpAddress:
    case kPidTagDisplayTo:
    case kPidTagMessageDeliveryTime:
    case kPidTagMessageFlags:
    case kPidTagDisplayName:
    case kPidTagCreationTime:
    case kPidTagLastModificationTime:
        return true;
    default:
        return false;
    }
}

// Only values held in the heap, and of them only those the reader keeps: the
// summary and name readers never read subnodes.
WalkOptions HeapOnly(bool (*keepId)(std::int32_t)) {
    WalkOptions o;
    o.readSubnodes = false;
    o.keepId = keepId;
    return o;
}

PropertyRows HeapValues(std::span<const std::uint8_t> buffer, bool (*keepId)(std::int32_t)) {
    const store::ndb::ByteView view(buffer.data(), std::min<std::size_t>(buffer.size(), 0xFFFF));
    return WalkContext(SingleBlockHeap(view), HeapOnly(keepId));
}


// A text value: PtypString as UTF-16LE, PtypString8 in the ANSI code page.
// Nothing for another type. The text ends at its first zero character.
std::optional<CString> TextOf(const PropertyValue& v) {
    const auto bytes = v.Bytes();
    if (v.nPropType == kPtypString) {
        CString text;
        for (std::size_t i = 0; i + 2 <= bytes.size(); i += 2) {
            const char16_t c = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
            if (c == 0) break;
            text.push_back(c);
        }
        return text;
    }
    if (v.nPropType == kPtypString8) {
        std::size_t n = 0;
        while (n < bytes.size() && bytes[n] != 0) ++n;
        return platform::MultiByteToUtf16(platform::CP_ACP,
                                          std::string_view(reinterpret_cast<const char*>(bytes.data()), n))
            .value_or(CString());
    }
    return std::nullopt;
}

// The first display name that is a text.
CString DisplayNameOf(const PropertyRows& rows) {
    for (const PropertyRow& row : rows)
        for (const PropertyValue& v : row.ppValues)
            if (v.nPropId == kPidTagDisplayName)
                if (auto text = TextOf(v)) return *text;
    return CString();
}

std::uint32_t Inline32(const PropertyValue& v) {
    return store::ndb::ByteView(v.Bytes()).U32(0);
}

// The From of a summary: a name with that same person's address. A
// delegate or a calendar service sends on a person's behalf: the represented
// person's name then goes with the represented person's address, never with
// the address of whoever sent it. The sender's own name and address stand
// where the store names no represented person; the sender's address stands
// for a represented person who has none stored only when nothing says they
// are two people (no sender's name, or the same one).
class SenderTexts {
public:
    void Take(std::int32_t id, CString text) {
        switch (id) {
        case kPidTagSentRepresentingName: m_representedName = std::move(text); break;
        case kPidTagSentRepresentingEmailAddress: m_representedAddress = std::move(text); break;
        case kPidTagSentRepresentingSmtpAddress: m_representedSmtp = std::move(text); break;
        case kPidTagSenderName: m_senderName = std::move(text); break;
        case kPidTagSenderEmailAddress: m_senderAddress = std::move(text); break;
        case kPidTagSenderSmtpAddress: m_senderSmtp = std::move(text); break;
        default: break;
        }
    }

    // "NAME <ADDRESS>", the name alone when there is no address to show (an
    // address starting with "." is none); `hasAddress` says which.
    CString Text(bool* hasAddress) const {
        const bool represented = m_representedName || m_representedAddress || m_representedSmtp;
        const std::optional<CString>& name = represented ? m_representedName : m_senderName;
        const std::optional<CString>* address = &(represented ? Address(m_representedAddress, m_representedSmtp)
                                                     : Address(m_senderAddress, m_senderSmtp));
        if (represented && !*address && m_representedName && (!m_senderName || *m_representedName == *m_senderName))
            address = &Address(m_senderAddress, m_senderSmtp);
        CString from = name.value_or(CString());
        *hasAddress = *address && !(*address)->empty() && (**address)[0] != u'.';
        if (*hasAddress) from += u" <" + **address + u">";
        return from;
    }

private:
    // The stored address; the SMTP one kept beside it where none is stored.
    static const std::optional<CString>& Address(const std::optional<CString>& stored,
                                                 const std::optional<CString>& smtp) {
        return stored ? stored : smtp;
    }

    std::optional<CString> m_representedName, m_representedAddress, m_representedSmtp;
    std::optional<CString> m_senderName, m_senderAddress, m_senderSmtp;
};

// Local time as "%Y-%m-%d T %H:%M:%S", written out directly: a listing
// formats four times per item, and the times of one item are often the
// same, so the last one is kept.
class TimeTexts {
public:
    CString Of(const PropertyValue& v) {
        const store::ndb::ByteView bytes(v.Bytes());
        const platform::FILETIME ft = bytes.U64(0);
        if (!bytes.ok()) return u"Invalid DateTime";
        if (m_last && *m_last == ft) return m_text;
        m_text = Format(ft);
        m_last = ft;
        return m_text;
    }

private:
    static CString Format(platform::FILETIME ft) {
        const auto seconds = platform::FileTimeToUnixSeconds(ft);
        const auto tm = seconds ? platform::LocalTime(*seconds) : std::nullopt;
        // The date-time range the grid's dates have always had: years 100 to 9999.
        if (!tm || tm->tm_year + 1900 < 100 || tm->tm_year + 1900 > 9999) return u"Invalid DateTime";
        char16_t text[24];
        std::size_t n = 0;
        auto digit = [&](int value) { text[n++] = static_cast<char16_t>(u'0' + value % 10); };
        const int year = tm->tm_year + 1900;
        if (year >= 1000) digit(year / 1000);
        digit(year / 100);
        digit(year / 10);
        digit(year);
        for (const auto& [before, value] : {std::pair<const char16_t*, int>{u"-", tm->tm_mon + 1},
                                            {u"-", tm->tm_mday},
                                            {u" T ", tm->tm_hour},
                                            {u":", tm->tm_min},
                                            {u":", tm->tm_sec}}) {
            for (const char16_t* c = before; *c; ++c) text[n++] = *c;
            digit(value / 10);
            digit(value);
        }
        return CString(text, n);
    }

    std::optional<platform::FILETIME> m_last;
    CString m_text;
};

CString FlagsText(std::uint32_t flags) {
    static const char16_t* const kWords[] = {u"Read,",       u"Unmodified,", u"Submit,",  u"unsent,",
                                             u"Attachment,", u"From Me,",    u"Associated,", u"Resend,",
                                             u"NR Pending,", u"NRN pending,"};
    CString text;
    for (unsigned bit = 0; bit < 10; ++bit)
        if (flags & (1u << bit)) text += kWords[bit];
    while (!text.empty() && text.back() == u',') text.pop_back();
    return text;
}

void MarkUnreadable(ItemSummary& s, SummaryStatus status) {
    s.To = u"Unknown";
    s.From = s.Subject = s.MessageClass = u"unknown";
    s.status = status;
}

}  // namespace

std::optional<CString> PropertyText(const PropertyValue& value) { return TextOf(value); }

bool IsListedItem(const ItemSummary& s) {
    // Every message node is a row, also one whose summary is lost: the
    // folder's count names it, and Save must either save it or say why not.
    return s.status != SummaryStatus::NotAMessage;
}

CString PstClass::ParseFolderProperties(std::span<const std::uint8_t> buffer) {
    return DisplayNameOf(HeapValues(buffer, IsDisplayName));
}

std::optional<CString> PstClass::ReadFolderDisplayName(std::uint64_t nid) {
    const BlockRef ref = FindNodeDataBlock(nid);
    if (!ref.found) return std::nullopt;
    std::vector<HeapPage> pages;
    if (!ReadHeapPages(ref, pages) || pages.empty()) return std::nullopt;
    CString name = pages.size() == 1 ? ParseFolderProperties(pages[0].pData)
                                     : DisplayNameOf(WalkContext(PagedHeap(pages, HeapBlockShift()), HeapOnly(IsDisplayName)));
    if (!name.empty()) return name;
    // No name: a folder without one, or a block that holds no context.
    auto any = [](std::int32_t) { return true; };
    const bool context = pages.size() == 1 ? !HeapValues(pages[0].pData, any).empty()
                                           : !WalkContext(PagedHeap(pages, HeapBlockShift()), HeapOnly(any)).empty();
    if (!context) return std::nullopt;
    return name;
}

CString PstClass::GetNodeDisplayName(std::uint64_t nid) {
    CString name = ReadFolderDisplayName(nid).value_or(CString());
    return name.empty() ? NidTypeName(nid) : name;
}

ItemSummary* PstClass::ParseMessageSummary(const NamedPropMap*, std::span<const std::uint8_t> buffer,
                                           const SubnodeList*) {
    m_summary = ItemSummary();
    const PropertyRows rows = HeapValues(buffer, IsSummaryProperty);
    if (rows.empty()) return nullptr;
    FillSummary(rows, m_summary);
    return &m_summary;
}

void PstClass::FillSummary(const PropertyRows& rows, ItemSummary& s) {
    s = ItemSummary();
    bool named = false;
    TimeTexts times;
    SenderTexts sender;
    for (const PropertyRow& row : rows) {
        for (const PropertyValue& v : row.ppValues) {
            switch (v.nPropId) {
            case kPidTagDisplayName:
                if (named) break;
                if (auto t = TextOf(v)) {
                    s.DisplayName = std::move(*t);
                    named = true;
                }
                break;
            case kPidTagImportance:
                if (v.nPropType != kPtypInteger32 && v.nPropType != kPtypInteger16) break;
                switch (Inline32(v)) {
                case 0: s.Importance = u"LOW"; break;
                case 1: s.Importance = u"Normal"; break;
                case 2: s.Importance = u"High"; break;
                default: break;
                }
                break;
            case kPidTagMessageFlags:
                if (v.nPropType == kPtypInteger32) {
                    s.Flags = FlagsText(Inline32(v));
                    // mfHasAttach: what a summary read without the message's
                    // subnodes (a carved heap) goes by; a summary that can
                    // look for the attachment table says so itself.
                    s.HasAttachment = (Inline32(v) & kMessageFlagHasAttach) != 0 ? 1 : 0;
                }
                break;
            case kPidTagMessageClass:
                if (auto t = TextOf(v)) s.MessageClass = std::move(*t);
                break;
            case kPidTagSubject:
                if (auto t = TextOf(v)) {
                    // A prefix marker and its length come first in some subjects.
                    if (!t->empty() && (*t)[0] == 0x01) t->erase(0, std::min<std::size_t>(2, t->size()));
                    s.Subject = std::move(*t);
                }
                break;
            case kPidTagSentRepresentingName:
            case kPidTagSentRepresentingEmailAddress:
            case kPidTagSentRepresentingSmtpAddress:
            case kPidTagSenderName:
            case kPidTagSenderEmailAddress:
            case kPidTagSenderSmtpAddress:
                if (auto t = TextOf(v)) sender.Take(v.nPropId, std::move(*t));
                break;
            case kPidTagSentRepresentingEntryId:
                if (v.nPropType == kPtypBinary) s.SenderEntryId.assign(v.Bytes().begin(), v.Bytes().end());
                break;
            case kPidTagSentRepresentingSearchKey:
                if (v.nPropType == kPtypBinary) s.SenderSearchKey.assign(v.Bytes().begin(), v.Bytes().end());
                break;
            case kPidTagDisplayTo:
                if (auto t = TextOf(v)) s.To = std::move(*t);
                break;
            case kPidTagClientSubmitTime:
                if (v.nPropType == kPtypTime) s.Submitted = times.Of(v);
                break;
            case kPidTagMessageDeliveryTime:
                if (v.nPropType == kPtypTime) s.Delivered = times.Of(v);
                break;
            case kPidTagCreationTime:
                if (v.nPropType == kPtypTime) s.Created = times.Of(v);
                break;
            case kPidTagLastModificationTime:
                if (v.nPropType == kPtypTime) s.LastModified = times.Of(v);
                break;
            default:
                break;
            }
        }
    }
    s.From = sender.Text(&s.FromHasAddress);
    if (s.FromHasAddress) {
        s.SenderEntryId.clear();
        s.SenderSearchKey.clear();
    }
}

ItemSummary* PstClass::ReadItemSummary(std::uint64_t nid) {
    ReadItemSummaryInto(nid, m_summary);
    return &m_summary;
}

void PstClass::ReadItemSummaryInto(std::uint64_t nid, ItemSummary& s) {
    s = ItemSummary();
    if (NidType(nid) != kNidTypeNormalMessage) {
        MarkUnreadable(s, SummaryStatus::NotAMessage);
        return;
    }
    // The heap and the subnode block usually lie side by side: one read.
    ReadAheadScope nearby(*this);
    const BlockRef ref = FindNodeDataBlock(nid);
    const BlockRef sub = FindNodeSubnodeBlock(nid);
    nearby.Load(ref, sub);
    std::vector<HeapPage> pages;
    bool read = ReadHeapPages(ref, pages);
    if (read) {
        // One block, or a message whose heap outgrew one block.
        const PropertyRows rows = pages.size() == 1
                                      ? HeapValues(pages[0].pData, IsSummaryProperty)
                                      : WalkContext(PagedHeap(pages, HeapBlockShift()), HeapOnly(IsSummaryProperty));
        read = !rows.empty();
        if (read) FillSummary(rows, s);
    }
    if (!read) {
        MarkUnreadable(s, SummaryStatus::Unreadable);
        return;
    }
    for (CString* t : {&s.Submitted, &s.Delivered, &s.Created, &s.LastModified})
        if (t->empty()) *t = u"N/A";
    // A message whose class is lost is still a message; the row says so.
    if (s.MessageClass.empty()) s.MessageClass = u"unknown";
    // Only the attachment table's subnode is looked for.
    s.HasAttachment = sub.found && FindSubnodeInTree(sub, kNidAttachmentTable).found ? 1 : 0;
    s.status = SummaryStatus::Message;
}
