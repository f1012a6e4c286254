#pragma once
// A changed instance of a recurring appointment, kept as an item attached to
// the series ([MS-OXOCAL] exception attachment). It holds only what differs
// from the series: often no subject, and no times when it was not moved.
// Saved on its own, it is an appointment with the values it holds and the
// series' where it holds none.

struct AttachmentRecord;
struct ItemRecord;

// Whether an attached item is such an instance: its class names the
// exception's OLE class.
bool IsAppointmentException(const ItemRecord& attached);

// Fills in what `exception` (attached to `series` by `attachment`) leaves to
// its series: its subject and location, from the series' pattern where it
// lists the instance as changed, else the series' own; its start and end,
// from the pattern's entry for the instance, else the instance as the series
// planned it (the start it replaces, with the series' length). What the
// exception holds itself is kept.
void CompleteAppointmentException(ItemRecord& exception, const ItemRecord& series, const AttachmentRecord& attachment);
