#pragma once
// The measured operations, run in a child process: one group per call.

#include <QString>

namespace bench {

// group: select, read, mem-ours, mem-raw, mem-qt, mem-window, edit, report.
// dir holds data.db of n contacts; medians over runs. Prints Result lines.
int RunChild(int argc, char** argv, const QString& group, const QString& dir, int n, int runs);

} // namespace bench
