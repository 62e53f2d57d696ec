// The container cache: each token's image in a section that all processes share.
#pragma once

#include "core/ContainerInfoImage.h"
#include "core/Fun_Global.h"

#include <functional>

namespace qk {

/// Fills the image from the cache, or else from the card. The caller has selected the container DF.
void QK_GetContainerInfo_st(const CardHandle& card, ContainerInfoImage& image);

/// Fills the image from the card whatever the cache holds. The cache is rewritten only while it holds what it
/// held before the card was read, so that an image that another caller wrote after its change stays.
void rebuildContainerInfo(const CardHandle& card, ContainerInfoImage& image);

void QK_WriteCachedData_st(const CardHandle& card, const ContainerInfoImage& image);

/// Changes the image as the cache holds it now, so that what other callers have written since stays, and
/// writes it back if `change` says that it changed it, and only while the cache holds what was read. A cache
/// without an image that can be used is left alone.
void updateContainerCache(const CardHandle& card, const std::function<bool(ContainerInfoImage&)>& change);

/// Writes an image of zeros, which sends every process back to the card. A failure is ignored. A change
/// writes it before its first command that changes the card, so that a failure or a kill at any exchange
/// leaves no process an image that the card no longer matches.
void emptyContainerCache(const CardHandle& card) noexcept;

/// The same for the token that was in a reader until its removal.
void QK_ClearCachedData(std::string_view deviceName);

}  // namespace qk
