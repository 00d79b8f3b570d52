// classification.cpp: what each component is, and whether it is in colour.
#include "internal.h"

namespace pageanalyzer {

Status PageAnalyzer::classifyComponents() { return Status::Ok; }
Status PageAnalyzer::correlateChannels(int32_t, int16_t*, int16_t*) { return Status::Ok; }
Status PageAnalyzer::testColor(Region, int16_t*, int16_t) { return Status::Ok; }
Status PageAnalyzer::regionColor(AnalysisResult*) { return Status::Ok; }

}  // namespace pageanalyzer
