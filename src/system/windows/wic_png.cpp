// PNG encoding through WIC, into memory.
#include <objidl.h>
#include <wincodec.h>
#include <windows.h>
#include <wrl/client.h>

#include "system/images.h"
#include "system/windows/com_thread.h"

namespace sorvel {

using Microsoft::WRL::ComPtr;

Result<std::string> encode_png(const Canvas& canvas) {
  const auto failed = [] { return fail("I could not write the picture."); };
  if (canvas.width == 0 || canvas.height == 0) return failed();
  const std::uint64_t stride = std::uint64_t{canvas.width} * 4;
  const std::uint64_t bytes = stride * canvas.height;
  if (bytes > 0xFFFFFFFFu) return failed();
  ComThread com;
  ComPtr<IWICImagingFactory> wic;
  if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&wic))))
    return failed();
  std::vector<std::uint8_t> bgra = straight_rgba(canvas);
  for (std::size_t i = 0; i + 3 < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
  ComPtr<IStream> stream;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) return failed();
  ComPtr<IWICBitmapEncoder> encoder;
  ComPtr<IWICBitmapFrameEncode> frame;
  if (FAILED(wic->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder)) ||
      FAILED(encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache)) ||
      FAILED(encoder->CreateNewFrame(&frame, nullptr)) || FAILED(frame->Initialize(nullptr)) ||
      FAILED(frame->SetSize(canvas.width, canvas.height)))
    return failed();
  WICPixelFormatGUID format = GUID_WICPixelFormat32bppBGRA;
  if (FAILED(frame->SetPixelFormat(&format)) || format != GUID_WICPixelFormat32bppBGRA) return failed();
  if (FAILED(frame->WritePixels(canvas.height, static_cast<UINT>(stride), static_cast<UINT>(bytes),
                                bgra.data())) ||
      FAILED(frame->Commit()) || FAILED(encoder->Commit()))
    return failed();
  STATSTG stat{};
  if (FAILED(stream->Stat(&stat, STATFLAG_NONAME))) return failed();
  std::string out(static_cast<std::size_t>(stat.cbSize.QuadPart), '\0');
  const LARGE_INTEGER zero{};
  if (FAILED(stream->Seek(zero, STREAM_SEEK_SET, nullptr))) return failed();
  ULONG read = 0;
  if (!out.empty() &&
      (FAILED(stream->Read(out.data(), static_cast<ULONG>(out.size()), &read)) || read != out.size()))
    return failed();
  return out;
}

}  // namespace sorvel
