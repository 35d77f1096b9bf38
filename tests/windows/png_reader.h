#pragma once
// Reads a PNG file back through WIC as straight RGBA, for tests that look at
// what Sorvel wrote.
#include <wincodec.h>
#include <windows.h>
#include <wrl/client.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace sorvel::testing {

struct StraightImage {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  // 0xAARRGGBB
  std::uint32_t at(std::uint32_t x, std::uint32_t y) const {
    const std::uint8_t* p = &rgba[(std::size_t{y} * width + x) * 4];
    return std::uint32_t{p[3]} << 24 | std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
  }
};

inline std::optional<StraightImage> read_png(const std::filesystem::path& path) {
  using Microsoft::WRL::ComPtr;
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  ComPtr<IWICImagingFactory> wic;
  ComPtr<IWICBitmapDecoder> decoder;
  ComPtr<IWICBitmapFrameDecode> frame;
  ComPtr<IWICFormatConverter> converter;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&wic))) ||
      FAILED(wic->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ, WICDecodeMetadataCacheOnLoad,
                                            &decoder)) ||
      FAILED(decoder->GetFrame(0, &frame)) || FAILED(wic->CreateFormatConverter(&converter)) ||
      FAILED(converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone,
                                   nullptr, 0, WICBitmapPaletteTypeCustom)))
    return std::nullopt;
  StraightImage image;
  if (FAILED(converter->GetSize(&image.width, &image.height))) return std::nullopt;
  image.rgba.resize(std::size_t{image.width} * image.height * 4);
  if (FAILED(converter->CopyPixels(nullptr, image.width * 4, static_cast<UINT>(image.rgba.size()),
                                   image.rgba.data())))
    return std::nullopt;
  return image;
}

}  // namespace sorvel::testing
