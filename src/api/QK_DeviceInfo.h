#pragma once

#include "CosAPI/CardFiles.h"

namespace qk {

bool isValidLabel(const char* label) noexcept;

/// Selects the label file in the current DF and writes a valid label.
void writeLabel(const CardFiles& files, std::string_view label);

}  // namespace qk
