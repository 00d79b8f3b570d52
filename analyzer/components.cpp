// components.cpp: connected components of the dark pixels.
#include "internal.h"

namespace pageanalyzer {

Status PageAnalyzer::labelComponents() { return Status::Ok; }
void PageAnalyzer::relabel(int32_t, int32_t) {}
bool PageAnalyzer::eraseIfSmall(int32_t) { return false; }
bool PageAnalyzer::contains(Box, Box) { return false; }
void PageAnalyzer::absorbEnclosed(int32_t) {}
void PageAnalyzer::absorbEnclosedRotated(Region, int32_t) {}

}  // namespace pageanalyzer
