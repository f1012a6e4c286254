#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/message_grid_model.h"

class BusyFlag;
class PstClass;
struct ItemSummary;

// The folder listing: the items directly below one folder of a reader whose
// hierarchy is linked, as grid rows. The window gives the walk a sink that
// adds the rows on the UI thread.

class FolderListingSink {
public:
    virtual ~FolderListingSink() = default;
    // Appends one row; returns the rows appended so far.
    virtual std::size_t AddSummaryRow(const SummaryFields& summary, int rowData) = 0;
    // Candidates handled so far.
    virtual void Progress(std::uint64_t processed) = 0;
};

// Keeps only the row data of a listing (node or carved indices), for walks
// that work through a folder's items rather than show them.
class RowDataCollector : public FolderListingSink {
public:
    std::size_t AddSummaryRow(const SummaryFields&, int rowData) override {
        rows.push_back(rowData);
        return rows.size();
    }
    void Progress(std::uint64_t) override {}

    std::vector<int> rows;
};

// The grid row texts of a summary.
SummaryFields SummaryFieldsOf(const ItemSummary& summary);

// Lists the items directly below node `folderIndex`: every message node,
// with what its summary gives ("unknown" where it cannot be read or names no
// class). Returns the rows added.
std::size_t ListFolderItems(PstClass& reader, std::size_t folderIndex, FolderListingSink& sink,
                            const BusyFlag* busy);
