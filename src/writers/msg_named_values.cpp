/*
 * Copies an item's named values into a .msg property set. SetNamedValues builds a NamedValues
 * helper over the item, the shared name map and the property set, then runs Stored before the
 * field writers. Stored writes each stored value under the id the map gives its name, with its
 * stored type. The field writers (Item, Envelope, Contact, Schedule, Journal) then fill one
 * record's fields through the typed setters. Every setter checks Free first, so whatever an id
 * already holds is kept, and a field only fills an id nothing else has set.
 */
#include "writers/msg_named_values.h"

#include "platform/codepage.h"
#include "store/messaging/item_record.h"

namespace {

class NamedValues {
public:
    // Keeps references only, so the item, the name map and the property set must outlive the
    // helper.
    NamedValues(const ItemRecord& item, MsgNamedPropertyMap& names, MsgPropertySet& p)
        : m_item(item), m_names(names), m_p(p) {}

    // Each writes the field unless the value is already in the file as
    // stored.
    void Text(const MsgGuid& set, std::uint32_t lid, const ItemText& field) {
        // An empty field is skipped; the text goes in as the item's UTF-16 form from Text16.
        if (field && Free(set, lid)) m_p.SetString(Id(set, lid), m_item.Text16(field));
    }
    void Bytes(const MsgGuid& set, std::uint32_t lid, const ItemBytes& field) {
        if (field && Free(set, lid)) m_p.SetBinary(Id(set, lid), *field);
    }
    void Time(const MsgGuid& set, std::uint32_t lid, const ItemTime& field) {
        if (field && Free(set, lid)) m_p.SetTime(Id(set, lid), *field);
    }
    // A 0 is written only when `stored` says the record really held it. For example, task status 0
    // with hasPidLidTaskStatus set is written, while 0 without it is not.
    void Long(const MsgGuid& set, std::uint32_t lid, std::int32_t value, bool stored = false) {
        if ((value != 0 || stored) && Free(set, lid)) m_p.SetLong(Id(set, lid), value);
    }
    // Any non-zero value is written as true; 0 writes nothing, so a false flag never appears from
    // the fields.
    void Flag(const MsgGuid& set, std::uint32_t lid, std::int32_t value) {
        if (value != 0 && Free(set, lid)) m_p.SetBoolean(Id(set, lid), true);
    }
    // 0.0 is skipped, and so is -0.0, since it compares equal to 0.
    void Double(const MsgGuid& set, std::uint32_t lid, double value) {
        if (value != 0 && Free(set, lid)) m_p.SetDouble(Id(set, lid), value);
    }
    // An empty list writes nothing; each element becomes one value of the multiple-binary
    // property.
    void Elements(const MsgGuid& set, std::uint32_t lid, const std::vector<std::vector<std::uint8_t>>& elements) {
        if (!elements.empty() && Free(set, lid)) m_p.SetMultipleBinary(Id(set, lid), elements);
    }

    // The values as stored, each under its own name and type.
    void Stored();

    void Item();
    void Envelope(const EnvelopeRecord& e);
    void Contact(const ContactRecord& c);
    void Schedule(const ScheduleRecord& s);
    void Journal(const JournalRecord& j);

private:
    // The first use of a name enters it into the map, so the same (set, lid) gives the same id for
    // the rest of the file.
    std::uint16_t Id(const MsgGuid& set, std::uint32_t lid) { return m_names.IdOf(set, lid); }
    // True while nothing holds this id. This check lets values set earlier, such as Stored's, win
    // over the record's fields.
    bool Free(const MsgGuid& set, std::uint32_t lid) { return !m_p.Has(Id(set, lid)); }

    const ItemRecord& m_item;
    MsgNamedPropertyMap& m_names;
    MsgPropertySet& m_p;
};

// Short aliases for the property sets the field writers use.
const MsgGuid& kAppt = kPsetidAppointment;
const MsgGuid& kTask = kPsetidTask;
const MsgGuid& kAddr = kPsetidAddress;
const MsgGuid& kCommon = kPsetidCommon;
const MsgGuid& kLog = kPsetidLog;
const MsgGuid& kNote = kPsetidNote;
const MsgGuid& kRss = kPsetidPostRss;
const MsgGuid& kMeeting = kPsetidMeeting;

// Fields held on the item record itself, written for every item whatever its kind.
void NamedValues::Item() {
    const ItemRecord& r = m_item;
    Text(kCommon, 0x8554, r.PidLidCurrentVersionName);
    Text(kCommon, 0x8586, r.PidLidContactLinkName);
    Flag(kAppt, 0x8223, r.PidLidRecurring);
    Elements(kAddr, 0x8055, r.distributionListMemberIds);
    Elements(kAddr, 0x8054, r.distributionListOneOffIds);
}

void NamedValues::Envelope(const EnvelopeRecord& e) {
    Text(kCommon, 0x8580, e.PidLidInternetAccountName);
    Text(kCommon, 0x8524, e.PidLidVerbResponse);
    Flag(kCommon, 0x850E, e.PidLidAgingDontAgeMe);
    // Task.
    Text(kTask, 0x811F, e.PidLidTaskOwner);
    Text(kTask, 0x8121, e.PidLidTaskAssigner);
    Time(kTask, 0x8104, e.PidLidTaskStartDate);
    Time(kTask, 0x8105, e.PidLidTaskDueDate);
    Time(kTask, 0x810F, e.PidLidTaskDateCompleted);
    Text(kTask, 0x8127, e.PidLidTaskRole);
    // Task status 0 is a real status, so the has-flag tells a stored 0 from an absent one.
    Long(kTask, 0x8101, e.PidLidTaskStatus, e.hasPidLidTaskStatus != 0);
    Flag(kTask, 0x8103, e.PidLidTeamTask);
    Flag(kTask, 0x811C, e.PidLidTaskComplete);
    Long(kTask, 0x8110, e.PidLidTaskActualEffort);
    Long(kTask, 0x8111, e.PidLidTaskEstimatedEffort);
    Long(kTask, 0x812A, e.PidLidTaskAcceptanceState);
    Double(kTask, 0x8102, e.PidLidPercentComplete);
    // The task's global id is named in the common set, not the task set.
    Bytes(kCommon, 0x8519, e.PidLidTaskGlobalId);
    Long(kTask, 0x8123, e.PidLidTaskOrdinal);
    Long(kTask, 0x8129, e.PidLidTaskOwnership);
    // Sticky note.
    Long(kNote, 0x8B00, e.PidLidNoteColor);
    Long(kNote, 0x8B02, e.PidLidNoteWidth);
    Long(kNote, 0x8B03, e.PidLidNoteHeight);
    Long(kNote, 0x8B04, e.PidLidNoteX);
    Long(kNote, 0x8B05, e.PidLidNoteY);
    // Feed item.
    Text(kRss, 0x8900, e.PidLidPostRssChannelLink);
    Text(kRss, 0x8901, e.PidLidPostRssItemLink);
    Long(kRss, 0x8902, e.PidLidPostRssItemHash);
    Text(kRss, 0x8903, e.PidLidPostRssItemGuid);
    Text(kRss, 0x8904, e.PidLidPostRssChannel);
    Text(kRss, 0x8905, e.PidLidPostRssItemXml);
    Text(kRss, 0x8906, e.PidLidPostRssSubscription);
}

void NamedValues::Contact(const ContactRecord& c) {
    Text(kAddr, 0x8083, c.PidLidEmail1EmailAddress);
    Text(kAddr, 0x8084, c.PidLidEmail1OriginalDisplayName);
    Text(kAddr, 0x8082, c.PidLidEmail1AddressType);
    Text(kAddr, 0x8080, c.PidLidEmail1DisplayName);
    Text(kAddr, 0x8093, c.PidLidEmail2EmailAddress);
    Text(kAddr, 0x8094, c.PidLidEmail2OriginalDisplayName);
    Text(kAddr, 0x8092, c.PidLidEmail2AddressType);
    Text(kAddr, 0x8090, c.PidLidEmail2DisplayName);
    Text(kAddr, 0x80A3, c.PidLidEmail3EmailAddress);
    Text(kAddr, 0x80A4, c.PidLidEmail3OriginalDisplayName);
    Text(kAddr, 0x80A2, c.PidLidEmail3AddressType);
    Text(kAddr, 0x80A0, c.PidLidEmail3DisplayName);
    Text(kAddr, 0x801A, c.PidLidHomeAddress);
    Text(kAddr, 0x801B, c.PidLidWorkAddress);
    Text(kAddr, 0x801C, c.PidLidOtherAddress);
    Text(kAddr, 0x804A, c.PidLidWorkAddressPostOfficeBox);
    Text(kAddr, 0x8045, c.PidLidWorkAddressStreet);
    Text(kAddr, 0x8046, c.PidLidWorkAddressCity);
    Text(kAddr, 0x8047, c.PidLidWorkAddressState);
    Text(kAddr, 0x8048, c.PidLidWorkAddressPostalCode);
    Text(kAddr, 0x8049, c.PidLidWorkAddressCountry);
    Long(kAddr, 0x8022, c.PidLidPostalAddressId);
    Text(kAddr, 0x8005, c.PidLidFileUnder);
    Long(kAddr, 0x8006, c.PidLidFileUnderId);
    Flag(kAddr, 0x8015, c.PidLidHasPicture);
    Text(kAddr, 0x80D8, c.PidLidFreeBusyLocation);
    Text(kAddr, 0x8062, c.PidLidInstantMessagingAddress);
    Text(kAddr, 0x800E, c.PidLidReferredBy);
    Text(kAddr, 0x802B, c.PidLidHtml);
    Text(kAddr, 0x804F, c.PidLidContactUserField1);
    Text(kAddr, 0x8050, c.PidLidContactUserField2);
    Text(kAddr, 0x8051, c.PidLidContactUserField3);
    Text(kAddr, 0x8052, c.PidLidContactUserField4);
    Text(kAddr, 0x802C, c.PidLidYomiFirstName);
    Text(kAddr, 0x802D, c.PidLidYomiLastName);
    Text(kAddr, 0x802E, c.PidLidYomiCompanyName);
    Long(kAddr, 0x804C, c.PidLidDistributionListChecksum);
    Text(kAddr, 0x8053, c.PidLidDistributionListName);
    Text(kCommon, 0x8535, c.PidLidBilling);
    Text(kCommon, 0x8534, c.PidLidMileage);
    Text(kCommon, 0x8530, c.PidLidFlagRequest);
}

void NamedValues::Schedule(const ScheduleRecord& s) {
    Time(kAppt, 0x820D, s.PidLidAppointmentStartWhole);
    Time(kAppt, 0x820E, s.PidLidAppointmentEndWhole);
    Text(kAppt, 0x8208, s.PidLidLocation);
    Bytes(kAppt, 0x8216, s.appointmentRecurBlob);
    Text(kAppt, 0x8232, s.PidLidRecurrencePattern);
    Long(kAppt, 0x8231, s.PidLidRecurrenceType);
    Time(kAppt, 0x8235, s.PidLidClipStart);
    Time(kAppt, 0x8236, s.PidLidClipEnd);
    Bytes(kAppt, 0x8233, s.PidLidTimeZoneStruct);
    Text(kAppt, 0x8234, s.PidLidTimeZoneDescription);
    Bytes(kAppt, 0x825E, s.appointmentTimeZoneDefinition);
    // Busy status 0 is a real value, so it is written when the record marks it as stored.
    Long(kAppt, 0x8205, s.PidLidBusyStatus, s.hasPidLidBusyStatus != 0);
    Long(kAppt, 0x8214, s.PidLidAppointmentColor);
    Flag(kAppt, 0x8215, s.PidLidAppointmentSubType);
    Long(kAppt, 0x8217, s.PidLidAppointmentStateFlags);
    Long(kAppt, 0x8218, s.PidLidResponseStatus);
    Text(kAppt, 0x8209, s.PidLidMeetingWorkspaceUrl);
    Text(kAppt, 0x823B, s.PidLidToAttendeesString);
    Text(kAppt, 0x8238, s.PidLidAllAttendeesString);
    Flag(kAppt, 0x8240, s.PidLidConferencingCheck);
    Long(kAppt, 0x8241, s.PidLidConferencingType);
    Text(kAppt, 0x8242, s.PidLidDirectory);
    Text(kAppt, 0x8243, s.PidLidOrganizerAlias);
    Flag(kAppt, 0x8244, s.PidLidAutoStartCheck);
    Text(kAppt, 0x8247, s.PidLidCollaborateDoc);
    Text(kAppt, 0x8248, s.PidLidNetShowUrl);
    Flag(kAppt, 0x8246, s.PidLidAllowExternalCheck);
    Text(kAppt, 0x8249, s.PidLidOnlinePassword);
    // The meeting's ids, which tie a request and its responses to the
    // calendar item, and the instance an exception replaces.
    Bytes(kMeeting, 0x0003, s.PidLidGlobalObjectId);
    // The meeting set names its properties with small numbers (0x0003, 0x0023), not in the 0x8000
    // range.
    Bytes(kMeeting, 0x0023, s.PidLidCleanGlobalObjectId);
    // Sequence 0 is a valid first sequence, hence the has-flag.
    Long(kAppt, 0x8201, s.PidLidAppointmentSequence, s.hasPidLidAppointmentSequence != 0);
    Time(kAppt, 0x8228, s.PidLidExceptionReplaceTime);
    Flag(kCommon, 0x8503, s.PidLidReminderSet);
    Time(kCommon, 0x8502, s.PidLidReminderTime);
    Time(kCommon, 0x8560, s.PidLidReminderSignalTime);
    Long(kCommon, 0x8501, s.PidLidReminderDelta);
    Text(kCommon, 0x851F, s.PidLidReminderFileParameter);
}

void NamedValues::Journal(const JournalRecord& j) {
    Text(kLog, 0x8700, j.PidLidLogType);
    Time(kLog, 0x8706, j.PidLidLogStart);
    Time(kLog, 0x8708, j.PidLidLogEnd);
    Long(kLog, 0x8707, j.PidLidLogDuration);
    Flag(kLog, 0x870F, j.PidLidLogDocumentSaved);
    Flag(kLog, 0x8710, j.PidLidLogDocumentRouted);
    Flag(kLog, 0x870E, j.PidLidLogDocumentPrinted);
    Flag(kLog, 0x8711, j.PidLidLogDocumentPosted);
}

void NamedValues::Stored() {
    // The cap stops the loop once the map holds 0x7FFF - 256 = 32511 names. One call's field
    // writers name at most 124 more, so their ids stay within 0x8000 to 0xFFFE.
    for (const NamedValueRecord& n : m_item.namedValues) {
        // Ids for more names there are not (only a hostile store has so many).
        if (m_names.Count() >= MsgNamedPropertyMap::kMostNames - 256) break;
        // A string name is converted from UTF-8 to UTF-16 and is matched case by case; otherwise
        // the name is the set plus its number.
        const std::uint16_t id =
            n.name ? m_names.IdOfName(n.guid, platform::Utf8ToUtf16(*n.name)) : m_names.IdOf(n.guid, n.lid);
        // If SetStored refuses malformed bytes, nothing is set and the id stays free, so a record
        // field of the same name can still fill it.
        if (!m_p.Has(id)) m_p.SetStored(id, n.type, n.bytes);
    }
}

}  // namespace

// Stored must run first: the fields only fill ids still free, so a stored value keeps its own
// type. Item always runs; each record writer runs only when that record is present.
void SetNamedValues(const ItemRecord& item, MsgNamedPropertyMap& names, MsgPropertySet& p) {
    NamedValues values(item, names, p);
    // The store's own values first, each with its stored type; the fields
    // then add what only they hold (a value past what an item keeps as
    // stored, or one of a store read without its name map).
    values.Stored();
    values.Item();
    if (item.pEnvelope) values.Envelope(*item.pEnvelope);
    if (item.pContact) values.Contact(*item.pContact);
    if (item.pSchedule) values.Schedule(*item.pSchedule);
    if (item.pJournal) values.Journal(*item.pJournal);
}
