// jobs.h: many files on a few worker threads, reported in input order.
//
//   runInOrder(files.size(), threads,
//              [&](size_t i, PageAnalyzer& analyzer) { results[i] = work(files[i], analyzer); },
//              [&](size_t i) { print(results[i]); });
#pragma once

#include <cstddef>
#include <functional>

#include "PageAnalyzer.h"

namespace pagetool {

// Runs work(i) for every i below `count` on `threads` workers (0: one per
// core), each with an analyzer of its own, and calls emit(i) on the calling
// thread in the order of i, each as soon as it and all before it are done.
// With `progress`, a bar on stderr counts the finished items; it is cleared
// before every emit, so that emit may write to stderr. `work` must not
// throw.
void runInOrder(size_t count, unsigned threads,
                const std::function<void(size_t, pageanalyzer::PageAnalyzer&)>& work,
                const std::function<void(size_t)>& emit, bool progress);

// Whether a progress bar makes sense: stderr is a terminal and there is more
// than one item.
bool wantProgress(size_t count);

}  // namespace pagetool
