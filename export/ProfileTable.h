#pragma once

#include <QStringList>
#include <vector>

namespace ktr {

class StepTable;

// The sequence table turned into a time/voltage/frequency profile for the spreadsheet: a title
// row, then two rows (start and end) for each voltage step and one empty row for every other step
// before the first "END". Nine columns of texts.
class ProfileTable {
public:
    static constexpr int kColumns = 9;

    // Built anew from the sequence table (rows 0 to the spare row at most).
    static ProfileTable fromSequence(const StepTable& sequence);

    int rowCount() const { return int(rows_.size()); }
    // Out-of-range cells read as an empty text.
    QString cell(int row, int column) const;

private:
    QStringList& rowAt(int row);

    std::vector<QStringList> rows_;
};

} // namespace ktr
