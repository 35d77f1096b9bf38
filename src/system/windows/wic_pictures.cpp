// Picture files decoded through WIC, and pictures written as PNG.
#include <fmt/format.h>
#include <objidl.h>
#include <shlwapi.h>
#include <wincodec.h>
#include <windows.h>
#include <wrl/client.h>

#include "system/images.h"
#include "system/windows/com_thread.h"
#include "system/windows/wide.h"

namespace sorvel {

using Microsoft::WRL::ComPtr;

namespace {

std::string hresult_text(HRESULT hr) {
  wchar_t* buf = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(hr), 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string out;
  if (n && buf) out = from_wide(std::wstring_view(buf, n));
  if (buf) LocalFree(buf);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.'))
    out.pop_back();
  if (out.empty()) out = fmt::format("0x{:08X}", static_cast<std::uint32_t>(hr));
  return out;
}

Result<ComPtr<IWICImagingFactory>> factory() {
  ComPtr<IWICImagingFactory> wic;
  const HRESULT hr =
      CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&wic));
  if (FAILED(hr)) return fail(hresult_text(hr));
  return wic;
}

bool format_has_alpha(IWICImagingFactory* wic, const WICPixelFormatGUID& format) {
  ComPtr<IWICComponentInfo> info;
  ComPtr<IWICPixelFormatInfo2> pixel;
  if (FAILED(wic->CreateComponentInfo(format, &info)) || FAILED(info.As(&pixel))) return true;
  BOOL alpha = TRUE;
  if (FAILED(pixel->SupportsTransparency(&alpha))) return true;
  return alpha != FALSE;
}

}  // namespace

Result<Picture> decode_picture(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > 0xFFFFFFFFu) return fail(hresult_text(E_OUTOFMEMORY));
  ComThread com;
  auto wic = factory();
  if (!wic) return std::unexpected(wic.error());
  // A stream over the caller's bytes, which outlive the decoder: no copy of
  // a file that may be large.
  ComPtr<IWICStream> stream;
  HRESULT hr = (*wic)->CreateStream(&stream);
  if (SUCCEEDED(hr))
    hr = stream->InitializeFromMemory(const_cast<BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()));
  if (FAILED(hr)) return fail(hresult_text(hr));
  ComPtr<IWICBitmapDecoder> decoder;
  hr = (*wic)->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnDemand, &decoder);
  if (FAILED(hr)) return fail(hresult_text(hr));
  ComPtr<IWICBitmapFrameDecode> frame;
  if (FAILED(hr = decoder->GetFrame(0, &frame))) return fail(hresult_text(hr));
  UINT width = 0, height = 0;
  if (FAILED(hr = frame->GetSize(&width, &height))) return fail(hresult_text(hr));
  if (width == 0 || height == 0) return fail(hresult_text(WINCODEC_ERR_BADIMAGE));
  WICPixelFormatGUID format{};
  if (FAILED(hr = frame->GetPixelFormat(&format))) return fail(hresult_text(hr));
  ComPtr<IWICFormatConverter> converter;
  if (FAILED(hr = (*wic)->CreateFormatConverter(&converter)) ||
      FAILED(hr = converter->Initialize(frame.Get(), GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone,
                                        nullptr, 0.0, WICBitmapPaletteTypeCustom)))
    return fail(hresult_text(hr));
  const std::uint64_t stride = std::uint64_t{width} * 4;
  const std::uint64_t size = stride * height;
  if (stride > 0xFFFFFFFFu || size > 0xFFFFFFFFu) return fail(hresult_text(E_OUTOFMEMORY));
  Picture out;
  out.width = width;
  out.height = height;
  out.has_alpha = format_has_alpha(wic->Get(), format);
  try {
    out.rgba.resize(size);
  } catch (const std::bad_alloc&) {
    return fail(hresult_text(E_OUTOFMEMORY));
  }
  if (FAILED(hr = converter->CopyPixels(nullptr, static_cast<UINT>(stride), static_cast<UINT>(size),
                                        out.rgba.data())))
    return fail(hresult_text(hr));
  return out;
}

Result<std::string> encode_picture_png(const Picture& picture) {
  const std::uint64_t stride = std::uint64_t{picture.width} * 4;
  const std::uint64_t size = stride * picture.height;
  if (picture.width == 0 || picture.height == 0 || size != picture.rgba.size() || size > 0xFFFFFFFFu)
    return fail(hresult_text(E_INVALIDARG));
  ComThread com;
  auto wic = factory();
  if (!wic) return std::unexpected(wic.error());
  // WIC's PNG encoder takes BGR(A) orders; the colour type follows.
  std::vector<std::uint8_t> pixels;
  UINT out_stride = 0;
  WICPixelFormatGUID format{};
  if (picture.has_alpha) {
    pixels = picture.rgba;
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) std::swap(pixels[i], pixels[i + 2]);
    out_stride = static_cast<UINT>(stride);
    format = GUID_WICPixelFormat32bppBGRA;
  } else {
    const std::uint64_t row = std::uint64_t{picture.width} * 3;
    pixels.resize(row * picture.height);
    for (std::uint64_t i = 0, j = 0; i < picture.rgba.size(); i += 4, j += 3) {
      pixels[j] = picture.rgba[i + 2];
      pixels[j + 1] = picture.rgba[i + 1];
      pixels[j + 2] = picture.rgba[i];
    }
    out_stride = static_cast<UINT>(row);
    format = GUID_WICPixelFormat24bppBGR;
  }
  ComPtr<IStream> stream;
  HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
  if (FAILED(hr)) return fail(hresult_text(hr));
  ComPtr<IWICBitmapEncoder> encoder;
  ComPtr<IWICBitmapFrameEncode> frame;
  if (FAILED(hr = (*wic)->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) ||
      FAILED(hr = encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache)) ||
      FAILED(hr = encoder->CreateNewFrame(&frame, nullptr)) || FAILED(hr = frame->Initialize(nullptr)) ||
      FAILED(hr = frame->SetSize(picture.width, picture.height)))
    return fail(hresult_text(hr));
  const WICPixelFormatGUID wanted = format;
  if (FAILED(hr = frame->SetPixelFormat(&format))) return fail(hresult_text(hr));
  if (format != wanted) return fail(hresult_text(WINCODEC_ERR_UNSUPPORTEDPIXELFORMAT));
  if (FAILED(hr = frame->WritePixels(picture.height, out_stride, static_cast<UINT>(pixels.size()),
                                     pixels.data())) ||
      FAILED(hr = frame->Commit()) || FAILED(hr = encoder->Commit()))
    return fail(hresult_text(hr));
  STATSTG stat{};
  if (FAILED(hr = stream->Stat(&stat, STATFLAG_NONAME))) return fail(hresult_text(hr));
  std::string out(static_cast<std::size_t>(stat.cbSize.QuadPart), '\0');
  const LARGE_INTEGER zero{};
  if (FAILED(hr = stream->Seek(zero, STREAM_SEEK_SET, nullptr))) return fail(hresult_text(hr));
  ULONG read = 0;
  if (!out.empty() &&
      (FAILED(hr = stream->Read(out.data(), static_cast<ULONG>(out.size()), &read)) || read != out.size()))
    return fail(hresult_text(FAILED(hr) ? hr : E_FAIL));
  return out;
}

}  // namespace sorvel
