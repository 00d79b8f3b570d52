// page_verdict.cpp: the page type, the page region and the photo regions.
#include "internal.h"

namespace pageanalyzer {

Status PageAnalyzer::decidePageType(PageType*) { return Status::Ok; }

}  // namespace pageanalyzer
