// The container cache: each token's image in a section that all processes share.
#pragma once

#include "core/ContainerInfoImage.h"
#include "core/Fun_Global.h"

#include <functional>
#include <optional>

namespace qk {

/// Which write of a token's section holds an image that a caller has, so that what it puts there later can
/// wait for nobody to have written since; none for an image that the section does not hold.
using ImageVersion = std::optional<DWORD>;

/// Fills the image from the cache, or else from the card. The caller has selected the container DF.
ImageVersion QK_GetContainerInfo_st(const CardHandle& card, ContainerInfoImage& image);

/// Fills the image from the card whatever the cache holds. It goes into the cache only while nobody has
/// written there since the card was first read and no change to the card is under way, so that neither an
/// image that a change wrote nor the emptiness that it left behind is written over.
ImageVersion rebuildContainerInfo(const CardHandle& card, ContainerInfoImage& image);

/// Writes the image that a change has made, which ends the change; while another process that may still run
/// changes the card too, an image of zeros instead.
void QK_WriteCachedData_st(const CardHandle& card, const ContainerInfoImage& image);

/// Changes the image as the cache holds it, and writes it back if `change` says that it changed it: only
/// while nobody has written the cache since that version, and no change is under way.
void updateContainerCache(const CardHandle& card, ImageVersion version,
                          const std::function<bool(ContainerInfoImage&)>& change);

/// Writes an image of zeros before the first command of a change to the card, and names this process as
/// changing it (unless another that may still run is named) until QK_WriteCachedData_st or
/// endFailedContainerChange: till then no process puts into the cache what it reads from the card, and every
/// process reads the card. A kill at any exchange leaves it so until a process that finds this one gone reads
/// the card. A failure of the write is ignored, as by the others below.
void beginContainerChange(const CardHandle& card) noexcept;

/// Writes an image of zeros after a change that failed, and ends this process's change.
void endFailedContainerChange(const CardHandle& card) noexcept;

/// Writes an image of zeros, which sends every process back to the card, and ends any change: after an erase,
/// a format or a removal.
void emptyContainerCache(const CardHandle& card) noexcept;

/// The same for an image that a caller has found unlike the card; a change under way stays so.
void abandonContainerCache(const CardHandle& card) noexcept;

/// The same for the token that was in a reader until its removal.
void QK_ClearCachedData(std::string_view deviceName);

}  // namespace qk
