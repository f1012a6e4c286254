#pragma once
// The full record of one store object (a mail, appointment, contact,
// distribution list, task, journal entry, sticky note or report; or a folder
// or the message store when such a context is mapped), as the preview, the
// search and the writers read it.
//
// Ownership: a record owns everything it holds. Sub-records are unique_ptrs,
// null until a property of their kind was mapped; attachments are owned by
// the record; the member lists are the record's own (a nested record never
// shares or empties the lists of the record it came from). Release a record
// with FreeItemRecord, or just let its unique_ptr go.
//
// Field forms. Fields are named after the property that fills them
// ([MS-OXPROPS] canonical names); a field no property filled is 0 or empty.
//   ItemText      the property's bytes exactly as stored (no terminator):
//                 UTF-16LE in a Unicode store, code-page text in an ANSI store.
//                 Read it through ItemRecord::Text16 / Text8, which know which.
//                 nullopt: not filled; an empty vector: filled with nothing.
//   ItemBytes     raw bytes as stored (entry ids, search keys, HTML, compressed
//                 RTF); the vector's size is the byte length.
//   ItemTime      a FILETIME (100 ns ticks since 1601-01-01 UTC); only a value of
//                 at least 8 bytes fills it.
//   ItemWideText  UTF-16 text in both store formats (attachment names, MIME tags,
//                 content ids, paths, voting options, time-zone key names).
//   Int32/Flag    std::int32_t; a Flag is 1 when the stored boolean is true, else 0.
// Byte lengths of text and byte fields are their vectors' sizes; the only
// length fields kept are those that say something else (attachment data read
// on demand, the record key taken from a change list, hexadecimal texts).
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ustring.h"
#include "store/messaging/appointment_recurrence.h"

using ItemText = std::optional<std::vector<std::uint8_t>>;
using ItemBytes = std::optional<std::vector<std::uint8_t>>;
using ItemTime = std::optional<std::uint64_t>;
using ItemWideText = std::optional<std::u16string>;

// Item type codes (ItemRecord::nItemType); 2 to 7 are not used.
inline constexpr std::int32_t ITEM_TYPE_NOTE = 1;
inline constexpr std::int32_t ITEM_TYPE_APPOINTMENT = 8;
inline constexpr std::int32_t ITEM_TYPE_CONTACT = 9;
inline constexpr std::int32_t ITEM_TYPE_ACTIVITY = 10;
inline constexpr std::int32_t ITEM_TYPE_STICKY_NOTE = 11;
inline constexpr std::int32_t ITEM_TYPE_TASK = 12;
inline constexpr std::int32_t ITEM_TYPE_OTHER = 13;
inline constexpr std::int32_t ITEM_TYPE_REPORT = 14;

// The type of a message class (PidTagMessageClass), ASCII case-insensitive:
// "IPM.Note" exactly is a note ("IPM.Note.SMIME" is another class); the other
// kinds match when the class starts with the whole literal, so
// "IPM.TaskRequest" is a task and "REPORT.IPM.Note.NDR" a report. An empty
// class, or one that stops inside a literal ("IPM"), is ITEM_TYPE_OTHER.
std::int32_t ItemTypeOfMessageClass(std::u16string_view messageClass);
// The type of a folder's container class (PidTagContainerClass): the class
// starts with "IPF.Note", "IPF.Contact", "IPF.Journal", "IPF.Appointment",
// "IPF.StickyNote" or "IPF.Task", case-sensitive; else ITEM_TYPE_OTHER.
std::int32_t ItemTypeOfContainerClass(std::u16string_view containerClass);

// The subject, split from its stored form: a stored subject that carries a
// reply or forward prefix starts with the character 0x01 and one character
// holding the prefix length; those two characters are taken out of `text`.
struct SubjectRecord {
    std::uint32_t controlByte = 0;   // 0, or 1 when the marker was present
    std::uint32_t prefixLength = 0;  // the prefix length the marker gave
    ItemText text;                   // the subject without the marker (the prefix stays)
};

// Message-level properties of mail, tasks, sticky notes and RSS posts.
struct EnvelopeRecord {
    ItemTime PidTagMessageDeliveryTime;
    ItemTime PidTagDeferredDeliveryTime;
    ItemTime PidTagDeferredSendTime;
    ItemTime PidTagExpiryTime;
    ItemText PidLidInternetAccountName;
    std::int32_t PidTagAlternateRecipientAllowed = 0;  // 1 allowed, -1 not, 0 not stored
    ItemText PidTagBody;
    ItemText PidTagDisplayCc;
    ItemText PidTagDisplayBcc;
    ItemText PidTagMessageHandlingSystemCommonName;
    ItemWideText PidTagConversationIndex;  // two upper-case hexadecimal digits per byte
    std::int32_t PidTagInternetCodepage = 0;
    std::int32_t PidTagConversionProhibited = 0;
    std::int32_t PidTagDeleteAfterSubmit = 0;
    std::int32_t PidTagOriginatorDeliveryReportRequested = 0;
    ItemBytes Property6F04;
    ItemBytes Property6F02;
    std::int32_t PidTagMessageFlags = 0;
    ItemText PidTagTransportMessageHeaders;
    ItemBytes PidTagHtml;
    std::uint8_t hasPidTagImportance = 0;
    std::int32_t PidTagImportance = 0;
    ItemText PidTagInReplyToId;
    ItemText PidTagInternetReferences;  // the msg-ids of the thread, as the mail's References carried them
    std::int32_t PidTagMessageCcMe = 0;
    std::int32_t PidTagMessageRecipientMe = 0;
    std::int32_t PidTagMessageToMe = 0;
    ItemText PidTagInternetMessageId;
    std::int32_t PidTagOriginalSensitivity = 0;
    ItemBytes PidTagReceivedBySearchKey;
    ItemBytes PidTagReceivedRepresentingSearchKey;
    ItemBytes PidTagSentRepresentingSearchKey;
    ItemText PidTagSentRepresentingName;
    // The name of who sent it, kept apart from the represented sender's
    // (a calendar service or a delegate sends on a person's behalf).
    ItemText PidTagSenderName;
    ItemBytes PidTagSenderSearchKey;
    ItemBytes PidTagSenderEntryId;
    ItemBytes PidTagSentRepresentingEntryId;
    std::int32_t PidTagPriority = 0;
    ItemText PidTagConversationTopic;
    std::int32_t PidTagReadReceiptRequested = 0;
    ItemText PidTagReceivedByAddressType;
    ItemText PidTagReceivedByEmailAddress;
    ItemText PidTagReceivedRepresentingAddressType;
    ItemText PidTagReceivedRepresentingEmailAddress;
    std::int32_t PidTagReplyRequested = 0;
    ItemText PidTagReplyRecipientNames;
    ItemText PidTagOriginalMessageId;
    ItemText PidTagReceivedByName;
    ItemBytes PidTagReceivedByEntryId;
    ItemText PidTagReceivedRepresentingName;
    ItemBytes PidTagReceivedRepresentingEntryId;
    std::int32_t PidTagRtfSyncBodyCount = 0;
    std::int32_t PidTagRtfSyncBodyCrc = 0;
    ItemText PidTagRtfSyncBodyTag;
    ItemBytes PidTagRtfCompressed;  // compressed RTF; its header carries the sizes
    ItemText PidTagReportText;
    std::int32_t PidTagRtfInSync = 0;
    std::int32_t PidTagConversationIndexTracking = 0;
    std::int32_t PidTagRtfSyncPrefixCount = 0;
    std::int32_t PidTagRtfSyncTrailingCount = 0;
    std::int32_t PidLidAgingDontAgeMe = 0;
    ItemText PidTagSentRepresentingAddressType;
    ItemText PidTagSentRepresentingEmailAddress;
    ItemText PidTagSenderAddressType;
    ItemText PidTagSenderEmailAddress;
    // The Internet addresses a store keeps beside directory (X.500) ones.
    ItemText PidTagSentRepresentingSmtpAddress;
    ItemText PidTagSenderSmtpAddress;
    std::int32_t PidTagSensitivity = 0;
    ItemTime PidTagClientSubmitTime;
    ItemText PidTagDisplayTo;
    std::unique_ptr<SubjectRecord> PidTagSubject;
    ItemText PidLidVerbResponse;
    ItemWideText PidLidVerbStream;  // voting option names joined with ","
    std::int32_t PidTagFlagStatus = 0;
    ItemText PidLidTaskOwner;
    ItemText PidLidTaskAssigner;
    ItemTime PidLidTaskStartDate;
    ItemTime PidLidTaskDueDate;
    ItemTime PidLidTaskDateCompleted;
    ItemText PidLidTaskRole;
    std::uint8_t hasPidLidTaskStatus = 0;
    std::int32_t PidLidTaskStatus = 0;
    std::int32_t PidLidTeamTask = 0;
    std::int32_t PidLidTaskComplete = 0;
    std::int32_t PidLidTaskActualEffort = 0;
    std::int32_t PidLidTaskEstimatedEffort = 0;
    std::int32_t PidLidTaskAcceptanceState = 0;
    double PidLidPercentComplete = 0;
    ItemBytes PidLidTaskGlobalId;
    std::int32_t PidLidTaskOrdinal = 0;
    std::int32_t PidLidTaskOwnership = 0;
    std::int32_t PidLidNoteColor = 0;
    std::int32_t PidLidNoteWidth = 0;
    std::int32_t PidLidNoteHeight = 0;
    std::int32_t PidLidNoteX = 0;
    std::int32_t PidLidNoteY = 0;
    ItemText PidLidPostRssChannelLink;
    ItemText PidLidPostRssItemLink;
    std::int32_t PidLidPostRssItemHash = 0;
    ItemText PidLidPostRssItemGuid;
    ItemText PidLidPostRssChannel;
    ItemText PidLidPostRssItemXml;
    ItemText PidLidPostRssSubscription;
};

// Contact and distribution-list properties.
struct ContactRecord {
    ItemText PidTagAccount;
    ItemText PidLidEmail1EmailAddress;
    ItemText PidLidEmail1OriginalDisplayName;
    ItemText PidLidEmail1AddressType;
    ItemText PidLidEmail2EmailAddress;
    ItemText PidLidEmail2OriginalDisplayName;
    ItemText PidLidEmail2AddressType;
    ItemText PidLidEmail3EmailAddress;
    ItemText PidLidEmail3OriginalDisplayName;
    ItemText PidLidEmail3AddressType;
    ItemText PidTagAssistant;
    ItemText PidTagAssistantTelephoneNumber;
    ItemText PidLidBilling;
    ItemTime PidTagBirthday;
    ItemText PidLidWorkAddress;
    // The work address's components as the named properties hold them; a
    // contact may keep them there only.
    ItemText PidLidWorkAddressPostOfficeBox;
    ItemText PidLidWorkAddressStreet;
    ItemText PidLidWorkAddressCity;
    ItemText PidLidWorkAddressState;
    ItemText PidLidWorkAddressPostalCode;
    ItemText PidLidWorkAddressCountry;
    ItemText PidTagLocality;
    ItemText PidTagCountry;
    ItemText PidTagBusinessFaxNumber;
    ItemText PidTagBusinessHomePage;
    ItemText PidTagBusinessTelephoneNumber;
    ItemText PidTagBusiness2TelephoneNumber;
    ItemText PidTagPostOfficeBox;
    ItemText PidTagPostalCode;
    ItemText PidTagStateOrProvince;
    ItemText PidTagStreetAddress;
    ItemText PidTagCallbackTelephoneNumber;
    ItemText PidTagCarTelephoneNumber;
    ItemText PidTagCompanyMainTelephoneNumber;
    ItemText PidTagCompanyName;
    ItemText PidTagComputerNetworkName;
    ItemText PidTagCustomerId;
    ItemText PidTagPostalAddress;
    ItemText PidTagDepartmentName;
    ItemText PidTagDisplayNamePrefix;
    ItemText PidTagGivenName;
    ItemText PidLidFlagRequest;
    ItemText PidLidFreeBusyLocation;
    ItemText PidTagFtpSite;
    ItemText PidLidFileUnder;
    std::int32_t PidLidFileUnderId = 0;
    std::int32_t PidLidHasPicture = 0;
    std::uint16_t PidTagGender = 0;
    ItemText PidTagGovernmentIdNumber;
    ItemText PidTagHobbies;
    ItemText PidLidHomeAddress;
    ItemText PidTagHomeAddressCity;
    ItemText PidTagHomeAddressCountry;
    ItemText PidTagHomeFaxNumber;
    ItemText PidTagHomeTelephoneNumber;
    ItemText PidTagHome2TelephoneNumber;
    ItemText PidTagHomeAddressPostOfficeBox;
    ItemText PidTagHomeAddressPostalCode;
    ItemText PidTagHomeAddressStateOrProvince;
    ItemText PidTagHomeAddressStreet;
    ItemText PidTagInitials;
    ItemText PidTagIsdnNumber;
    ItemText PidTagTitle;
    ItemText PidTagKeyword;
    ItemText PidTagLanguage;
    ItemText PidTagLocation;
    std::int32_t PidTagMailPermission = 0;
    ItemText PidTagManagerName;
    ItemText PidTagMiddleName;
    ItemText PidLidMileage;
    ItemText PidTagMobileTelephoneNumber;
    ItemText PidTagNickname;
    ItemText PidTagOfficeLocation;
    ItemText PidTagOrganizationalIdNumber;
    ItemText PidLidOtherAddress;
    ItemText PidTagOtherAddressCity;
    ItemText PidTagOtherAddressCountry;
    ItemText PidTagOtherTelephoneNumber;
    ItemText PidTagOtherAddressPostOfficeBox;
    ItemText PidTagOtherAddressPostalCode;
    ItemText PidTagOtherAddressStateOrProvince;
    ItemText PidTagOtherAddressStreet;
    ItemText PidTagPagerTelephoneNumber;
    ItemText PidTagPersonalHomePage;
    ItemText PidTagReferredByName;
    ItemText PidTagPrimaryFaxNumber;
    ItemText PidTagPrimaryTelephoneNumber;
    ItemText PidTagProfession;
    ItemText PidTagRadioTelephoneNumber;
    std::int32_t PidTagSendRichInfo = 0;
    ItemText PidTagSpouseName;
    ItemText PidTagGeneration;
    ItemText PidTagSurname;
    ItemText PidTagTelexNumber;
    ItemText Property8011;
    ItemText PidTagTelecommunicationsDeviceForDeafTelephoneNumber;
    ItemText PidLidInstantMessagingAddress;
    std::int32_t PidLidPostalAddressId = 0;
    ItemText PidLidReferredBy;
    ItemText PidLidEmail1DisplayName;
    ItemText PidLidEmail2DisplayName;
    ItemText PidLidEmail3DisplayName;
    ItemTime PidTagWeddingAnniversary;
    ItemText PidTagChildrensNames;  // the first element of the stored list
    ItemText PidLidContactUserField1;
    ItemText PidLidContactUserField2;
    ItemText PidLidContactUserField3;
    ItemText PidLidContactUserField4;
    ItemText PidLidYomiFirstName;
    ItemText PidLidYomiLastName;
    ItemText PidLidYomiCompanyName;
    ItemBytes Property8081;
    ItemBytes Property8091;
    ItemBytes Property80A1;
    ItemBytes PidTagUserCertificate;
    ItemText PidLidHtml;  // the contact's web page address
    std::int32_t PidLidDistributionListChecksum = 0;
    ItemText PidLidDistributionListName;
};

// Appointment, meeting and reminder properties.
struct ScheduleRecord {
    ItemTime PidLidAppointmentEndWhole;
    ItemWideText PidLidAppointmentTimeZoneDefinitionStartDisplay;  // the time zone's key name
    ItemWideText PidLidAppointmentTimeZoneDefinitionEndDisplay;
    ItemText PidLidLocation;
    std::int32_t PidLidReminderSet = 0;
    ItemTime PidLidReminderTime;  // when the event the reminder is for begins
    ItemTime PidLidReminderSignalTime;
    std::int32_t PidLidReminderDelta = 0;
    ItemText PidLidReminderFileParameter;
    ItemTime PidLidAppointmentStartWhole;
    ItemText PidLidTimeZoneDescription;
    std::uint8_t hasPidLidBusyStatus = 0;
    std::int32_t PidLidBusyStatus = 0;
    std::int32_t PidLidAppointmentColor = 0;
    std::int32_t PidLidAppointmentSubType = 0;
    ItemText PidLidRecurrencePattern;
    std::int32_t PidLidRecurrenceType = 0;
    ItemTime PidLidClipStart;
    ItemTime PidLidClipEnd;
    std::int32_t PidLidAppointmentStateFlags = 0;
    std::int32_t PidLidResponseStatus = 0;
    ItemText PidLidMeetingWorkspaceUrl;
    ItemText PidLidToAttendeesString;
    ItemText PidLidAllAttendeesString;
    std::int32_t PidLidConferencingCheck = 0;
    std::int32_t PidLidConferencingType = 0;
    ItemText PidLidDirectory;
    ItemText PidLidOrganizerAlias;
    std::int32_t PidLidAutoStartCheck = 0;
    ItemText PidLidCollaborateDoc;
    ItemText PidLidNetShowUrl;
    std::int32_t PidLidAllowExternalCheck = 0;
    ItemText PidLidOnlinePassword;
    // PidLidAppointmentRecur, read; when the store holds one this reader
    // cannot read, why not (and no pattern).
    std::optional<AppointmentRecurrence> PidLidAppointmentRecur;
    std::string appointmentRecurProblem;
    // PidLidAppointmentRecur as stored, which a file keeping the item's
    // properties (.msg) carries on whole.
    ItemBytes appointmentRecurBlob;
    // The appointment's time zone as stored: a TZSTRUCT, and the TZDEFINITION
    // of PidLidAppointmentTimeZoneDefinitionStartDisplay (whose key name is
    // kept above). Read them with the parsers of time_zone_rule.h.
    ItemBytes PidLidTimeZoneStruct;
    ItemBytes appointmentTimeZoneDefinition;
    // The meeting's global object id ([MS-OXOCAL]): one value shared by the
    // request, the responses and the calendar items of one meeting; the
    // clean id is the same without an instance's date.
    ItemBytes PidLidGlobalObjectId;
    ItemBytes PidLidCleanGlobalObjectId;
    // An exception item's planned start, in UTC: the instance of the series
    // it replaces.
    ItemTime PidLidExceptionReplaceTime;
    // Which version of the meeting this is: a later one replaces an earlier
    // one with the same global object id.
    std::uint8_t hasPidLidAppointmentSequence = 0;
    std::int32_t PidLidAppointmentSequence = 0;
};

struct JournalRecord {
    ItemTime PidLidLogEnd;
    ItemTime PidLidLogStart;
    ItemText PidLidLogType;
    std::int32_t PidLidLogDuration = 0;
    std::int32_t PidLidLogDocumentSaved = 0;
    std::int32_t PidLidLogDocumentRouted = 0;
    std::int32_t PidLidLogDocumentPrinted = 0;
    std::int32_t PidLidLogDocumentPosted = 0;
};

// Properties of the message store object.
struct StoreRecord {
    ItemBytes PidTagIpmWastebasketEntryId;
    ItemBytes PidTagFinderEntryId;
    ItemBytes PidTagIpmSubtreeEntryId;
    ItemBytes Property7C07;  // the value's first 24 bytes
    std::int32_t PidTagValidFolderMask = 0;
    std::int32_t PidTagPstPassword = 0;
};

struct FolderCounts {
    std::int32_t PidTagContentCount = 0;
    std::int32_t PidTagContentUnreadCount = 0;
    std::int32_t PidTagAssociatedContentCount = 0;
    std::uint8_t PidTagSubfolders = 0;
};

// PidTagAttachMethod of an attachment that is an item of its own.
constexpr std::int32_t kAttachMethodEmbedded = 5;

// One attachment of an item.
struct AttachmentRecord {
    ItemWideText PidTagAttachFilename;
    ItemWideText PidTagAttachLongFilename;  // also PidTagDisplayName while no long name was stored
    // 1 while PidTagAttachLongFilename holds the display name, not a stored
    // long file name.
    std::uint8_t bLongFilenameIsDisplayName = 0;
    ItemWideText PidTagAttachMimeTag;
    std::uint8_t PidTagAttachmentHidden = 0;
    ItemWideText PidTagAttachContentId;
    // The data when the attachment object held it in its own heap.
    ItemBytes PidTagAttachDataBinary;
    // Bytes of data: the inline data's size, or what LoadAttachmentData read.
    // PidTagAttachSize never changes it.
    std::uint64_t cbPidTagAttachDataBinary = 0;
    // The stored attachment size (it counts the whole attachment object, not
    // only its data).
    std::int32_t PidTagAttachSize = 0;
    std::uint32_t PidTagLtpRowId = 0;  // the attachment object's node id
    // Where data not held inline lives: the local id of the subnode with the
    // data (or the attached item) in the attachment object's own subnode tree,
    // that subnode's data block and its subnode block (an attached item's own
    // subnodes). 0 when there is none.
    std::uint32_t nidAttachData = 0;
    std::uint64_t bidAttachData = 0;
    std::uint64_t bidAttachSubnodes = 0;
    std::int32_t PidTagAttachMethod = 0;  // 1 by value, kAttachMethodEmbedded an attached item, ...
    std::int32_t PidTagRenderingPosition = 0;
    std::int32_t PidTagAttachMimeSequence = 0;
    ItemWideText PidTagAttachPathname;
    // An attached exception of a series: the planned start (UTC) of the
    // instance it replaces.
    ItemTime PidTagExceptionReplaceTime;
};

// One member of a distribution list, from a one-off entry id ([MS-OXCDATA]).
struct OneOffMember {
    std::u16string displayName;
    std::u16string addressType;
    std::u16string emailAddress;
    std::u16string memberTag;  // "Incoming Member"
};

// A named value of an item as stored, numbered or named by a string: a file
// that keeps the item's properties (.msg) carries it on under its own name
// and type, also where a field of the record holds it too.
struct NamedValueRecord {
    std::array<std::uint8_t, 16> guid{};  // the property set, in stored byte order
    std::uint32_t lid = 0;                // a numbered value's number
    std::uint16_t type = 0;               // the stored property type
    std::vector<std::uint8_t> bytes;
    std::optional<std::string> name;      // a string-named value's name, UTF-8
};

// One recipient of a message, from its recipient table.
struct RecipientRecord {
    std::int32_t PidTagRecipientType = 0;  // 1 To, 2 Cc, 3 Bcc
    ItemText PidTagDisplayName;
    ItemText PidTagAddressType;
    ItemText PidTagEmailAddress;
    ItemText PidTagSmtpAddress;
    // Where the row keeps its address otherwise: an entry id (a one-off one
    // carries the address) and the search key ("SMTP:ADDRESS").
    ItemBytes PidTagEntryId;
    ItemBytes PidTagSearchKey;
    std::int32_t PidTagRecipientFlags = 0;  // kRecipientOrganizer: the meeting's organiser
};

inline constexpr std::int32_t kRecipientOrganizer = 0x0002;

// What an item keeps of its named values as stored: a hostile store may
// give every item thousands of large ones.
inline constexpr std::size_t kMaxOtherNamedValueBytes = 4u << 20;

struct ItemRecord {
    std::unique_ptr<EnvelopeRecord> pEnvelope;
    std::unique_ptr<FolderCounts> pFolderCounts;
    std::unique_ptr<ContactRecord> pContact;
    // The attachments in table order. Pointers stay valid while the record lives.
    std::vector<std::unique_ptr<AttachmentRecord>> attachments;
    // Not owned: the attachment that attachment properties fill; set by
    // whoever maps an attachment's rows.
    AttachmentRecord* pAttachCursor = nullptr;
    std::unique_ptr<StoreRecord> pStore;
    std::unique_ptr<JournalRecord> pJournal;
    std::unique_ptr<ScheduleRecord> pSchedule;
    std::vector<RecipientRecord> recipients;  // in table order
    // Why what was read of this item may not be what the store held: one
    // reason a fault (a block that fails its trailer check, a value that
    // could not be recovered), naming the block where one is to blame. The
    // item is still written, and marked damaged with these reasons.
    std::vector<std::string> damage;
    // Read by the Deep scan from its heap alone: what lies in subnodes
    // (attachments, recipients, large bodies) was never read.
    bool fromCarvedHeap = false;
    // Of such an item: the bodies its heap names whose values it keeps in
    // subnodes, there by name only (the record holds them empty or not at
    // all). A body small enough for the heap was read whole.
    struct BodiesKeptApart {
        bool plain = false, rtf = false, html = false;
    } bodiesKeptApart;
    std::int32_t nItemType = 0;
    // The message's entry id as upper-case hexadecimal text (two digits a byte).
    ItemWideText entryIdHex;
    ItemText PidTagMessageClass;  // also PidTagContainerClass
    ItemText PidTagComment;
    std::int32_t PidTagMessageSize = 0;
    ItemText PidLidCurrentVersionName;
    ItemBytes PidTagRecordKey;  // or the first GUID of PidTagPredecessorChangeList
    ItemText PidLidContactLinkName;
    std::int32_t PidTagResponseRequested = 0;
    ItemTime PidTagCreationTime;
    ItemTime PidTagLastModificationTime;
    ItemText PidLidCompanies;  // the first element of the stored list
    std::int32_t PidLidRecurring = 0;
    std::vector<OneOffMember> PidLidDistributionListOneOffMembers;
    // A distribution list's members as stored: PidLidDistributionListMembers
    // (an entry id a member: one-off, or wrapping the entry id of a contact)
    // and PidLidDistributionListOneOffMembers (a one-off entry id a member,
    // in the same order), each element's bytes.
    std::vector<std::vector<std::uint8_t>> distributionListMemberIds;
    std::vector<std::vector<std::uint8_t>> distributionListOneOffIds;
    std::vector<std::u16string> Property807F;
    std::vector<std::u16string> PidLidContacts;
    std::int32_t PidTagRecipientReassignmentProhibited = 0;
    // Every named value of the item (of the message, not of its tables) as
    // stored, in the order read; at most kMaxOtherNamedValueBytes of them in
    // all. A field above holds a named value only when its property set,
    // number and type are the field's own.
    std::vector<NamedValueRecord> namedValues;
    // The message's own values stored under named ids, which only the
    // store's named-property map makes known (resolved or not).
    std::uint32_t namedValueCount = 0;
    // Of those, the values whose id the map does not name (read without a
    // map, or through an older copy of it that ends before their ids).
    std::uint32_t unresolvedNamedValueCount = 0;

    // How ItemText fields are stored: UTF-16LE (Unicode store) or text in
    // the ANSI code page (ANSI store). Set by whoever maps rows into the record.
    bool bUnicodeText = true;

    // An ItemText field as UTF-16 / UTF-8; the text ends at its first zero
    // character, and a Unicode text's odd last byte is no character.
    CString Text16(const ItemText& field) const;
    std::string Text8(const ItemText& field) const;
};

// UTF-16LE bytes as text, up to the first zero character; an odd last byte
// is no character.
std::u16string Utf16Text(std::span<const std::uint8_t> bytes);

// Bytes as upper-case hexadecimal text, two digits a byte (entry ids,
// conversation indexes).
std::u16string HexText(std::span<const std::uint8_t> bytes);

// Releases a record and everything it owns. 1 in every case, also for null.
int FreeItemRecord(std::unique_ptr<ItemRecord> record);

// Adds to record.damage the values that an item of its kind has and that
// were not read back: the start of an appointment or of a meeting request,
// response or cancellation (its writers leave a lost start out rather than
// make one up).
void NoteUnrecoveredValues(ItemRecord& record);

// Whether the Internet form an item of its kind is saved as holds values
// that only named ids give: an appointment's .ics (times, place,
// recurrence), a contact's or a distribution list's .vcf (addresses,
// members), a meeting message's calendar (its times and ids). Other mail
// keeps none of them in its .eml.
bool InternetFormKeepsNamedValues(const ItemRecord& record);
