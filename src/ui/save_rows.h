#pragma once

// The formats of "Save as EML" and "Save as MSG": the grid's context menu
// and the search results save the rows they show through
// CRecoveryWork::SaveRowsAs.
enum class SaveRowsFormat { Eml, Msg };
