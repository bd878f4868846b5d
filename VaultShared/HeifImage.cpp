#include "HeifImage.h"

#include <libheif/heif.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace {

// libheif counts its users; one registration for the life of the process loads its decoders once.
void initialiseOnce() {
    static const bool initialised = [] {
        heif_init(nullptr);
        return true;
    }();
    (void)initialised;
}

struct ContextDeleter {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleDeleter {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageDeleter {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct OptionsDeleter {
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};

// Decodes the primary image of a context that `load` filled.
template <typename Load>
QImage decodePrimary(Load load, int allocationLimitMiB) {
    initialiseOnce();
    const std::unique_ptr<heif_context, ContextDeleter> context(heif_context_alloc());
    if (!context)
        return {};
    // The size a file declares for its primary image need not be the size its parts decode to (a grid of
    // tiles names its own, and a damaged one made libheif decode 200 megapixels for a 64 x 64 picture): no
    // side may be longer than that of the largest square the memory limit allows.
    const auto largestArea = qint64(allocationLimitMiB) * 1024 * 1024 / 4;
    heif_context_set_maximum_image_size_limit(context.get(),
                                              static_cast<int>(std::sqrt(double(largestArea))));
    if (load(context.get()).code != heif_error_Ok)
        return {};
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok)
        return {};
    const std::unique_ptr<heif_image_handle, HandleDeleter> handle(rawHandle);

    const qint64 width = heif_image_handle_get_width(handle.get());
    const qint64 height = heif_image_handle_get_height(handle.get());
    if (width <= 0 || height <= 0 || width * height * 4 > qint64(allocationLimitMiB) * 1024 * 1024)
        return {};
    const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;

    const std::unique_ptr<heif_decoding_options, OptionsDeleter> options(heif_decoding_options_alloc());
    if (!options)
        return {};
    options->ignore_transformations = 0; // rotation and mirroring are part of the picture
    options->convert_hdr_to_8bit = 1;
    heif_image* rawImage = nullptr;
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                          alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get())
            .code != heif_error_Ok)
        return {};
    const std::unique_ptr<heif_image, ImageDeleter> decoded(rawImage);

    const int outWidth = heif_image_get_width(decoded.get(), heif_channel_interleaved);
    const int outHeight = heif_image_get_height(decoded.get(), heif_channel_interleaved);
    int stride = 0;
    const std::uint8_t* pixels =
        heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
    if (!pixels || outWidth <= 0 || outHeight <= 0)
        return {};
    QImage image(outWidth, outHeight, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (image.isNull())
        return {};
    const std::size_t rowBytes = std::size_t(outWidth) * (alpha ? 4 : 3);
    for (int y = 0; y < outHeight; ++y)
        std::memcpy(image.scanLine(y), pixels + std::ptrdiff_t(y) * stride, rowBytes);
    return image;
}

} // namespace

namespace HeifImage {

bool canRead(QByteArrayView leadingBytes) {
    if (leadingBytes.size() < 12)
        return false;
    initialiseOnce();
    const auto* data = reinterpret_cast<const std::uint8_t*>(leadingBytes.data());
    const int length = static_cast<int>(std::min<qsizetype>(leadingBytes.size(), 64));
    return heif_check_filetype(data, length) == heif_filetype_yes_supported;
}

QImage read(const QByteArray& data, int allocationLimitMiB) {
    if (!canRead(data))
        return {};
    return decodePrimary(
        [&](heif_context* context) {
            return heif_context_read_from_memory_without_copy(context, data.constData(),
                                                              static_cast<std::size_t>(data.size()), nullptr);
        },
        allocationLimitMiB);
}

} // namespace HeifImage
