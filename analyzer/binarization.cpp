// binarization.cpp: dark pixels and edges.
#include "internal.h"

namespace pageanalyzer {

Status PageAnalyzer::chooseThresholdMode() { return Status::Ok; }
Status PageAnalyzer::binarizeGlobal() { return Status::Ok; }
Status PageAnalyzer::binarizeAdaptive() { return Status::Ok; }
bool PageAnalyzer::isEdge(int32_t, int32_t) { return false; }
bool PageAnalyzer::laplacianExceeds(int32_t, int32_t) { return false; }

}  // namespace pageanalyzer
