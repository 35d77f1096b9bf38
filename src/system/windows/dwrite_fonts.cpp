// The font stack on DirectWrite: layout with shaping, bidi, wrapping and
// fallback, glyph runs collected through a renderer of ours, and glyphs
// rendered by a grayscale glyph-run analysis.
#include <dwrite_2.h>
#include <windows.h>
#include <wrl/client.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "system/fonts.h"
#include "system/windows/wide.h"

namespace sorvel {

using Microsoft::WRL::ComPtr;

namespace {

struct Collected {
  std::vector<ComPtr<IDWriteFontFace>>* faces;
  std::vector<std::pair<float, PlacedGlyph>> glyphs;  // baseline y, glyph
};

// Takes the glyph runs of a layout; draws nothing.
class RunCollector final : public IDWriteTextRenderer {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid == __uuidof(IUnknown) || riid == __uuidof(IDWritePixelSnapping) ||
        riid == __uuidof(IDWriteTextRenderer)) {
      *out = static_cast<IDWriteTextRenderer*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Lives on the stack of one layout call.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE IsPixelSnappingDisabled(void*, BOOL* disabled) override {
    *disabled = TRUE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetCurrentTransform(void*, DWRITE_MATRIX* m) override {
    *m = DWRITE_MATRIX{1, 0, 0, 1, 0, 0};
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPixelsPerDip(void*, FLOAT* ppd) override {
    *ppd = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DrawGlyphRun(void* context, FLOAT x, FLOAT y, DWRITE_MEASURING_MODE,
                                         const DWRITE_GLYPH_RUN* run, const DWRITE_GLYPH_RUN_DESCRIPTION*,
                                         IUnknown*) override {
    auto* c = static_cast<Collected*>(context);
    std::uint32_t face = 0;
    for (; face < c->faces->size(); ++face)
      if ((*c->faces)[face].Get() == run->fontFace) break;
    if (face == c->faces->size()) c->faces->emplace_back(run->fontFace);
    const bool rtl = run->bidiLevel & 1;
    float pen = x;
    for (UINT32 i = 0; i < run->glyphCount; ++i) {
      const float advance = run->glyphAdvances ? run->glyphAdvances[i] : 0;
      float ox = 0, oy = 0;
      if (run->glyphOffsets)
        ox = run->glyphOffsets[i].advanceOffset, oy = run->glyphOffsets[i].ascenderOffset;
      const float gx = rtl ? pen - advance - ox : pen + ox;
      c->glyphs.push_back({y, PlacedGlyph{face, run->glyphIndices[i], gx, y - oy}});
      pen += rtl ? -advance : advance;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DrawUnderline(void*, FLOAT, FLOAT, const DWRITE_UNDERLINE*, IUnknown*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DrawStrikethrough(void*, FLOAT, FLOAT, const DWRITE_STRIKETHROUGH*,
                                              IUnknown*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE DrawInlineObject(void*, FLOAT, FLOAT, IDWriteInlineObject*, BOOL, BOOL,
                                             IUnknown*) override {
    return S_OK;
  }
};

class DirectWriteFonts final : public FontStack {
 public:
  bool start() {
    // Loaded when text is first laid out, not with the program.
    using Create = HRESULT(WINAPI*)(DWRITE_FACTORY_TYPE, REFIID, IUnknown**);
    static HMODULE library = LoadLibraryW(L"dwrite.dll");
    if (!library) return false;
    const auto create =
        reinterpret_cast<Create>(reinterpret_cast<void*>(GetProcAddress(library, "DWriteCreateFactory")));
    if (!create) return false;
    if (FAILED(create(DWRITE_FACTORY_TYPE_ISOLATED, __uuidof(IDWriteFactory2),
                      reinterpret_cast<IUnknown**>(factory_.GetAddressOf()))))
      return false;
    ComPtr<IDWriteFontCollection> fonts;
    if (FAILED(factory_->GetSystemFontCollection(&fonts, FALSE))) return false;
    return fonts->GetFontFamilyCount() > 0;
  }

  // A bar or pill repaints the same texts every frame, and a text cut to
  // fit is measured again at each step of the cut: the last layouts are kept.
  std::vector<TextLine> layout(const LayoutRequest& r) override {
    const auto same = [&](const Laid& l) {
      return l.text == r.text && l.family == r.family && l.size == r.size && l.bold == r.bold &&
             l.wrap == r.wrap && l.width == r.width;
    };
    if (auto it = std::find_if(laid_.begin(), laid_.end(), same); it != laid_.end()) {
      std::rotate(laid_.begin(), it, it + 1);
      return laid_.front().lines;
    }
    std::vector<TextLine> lines = lay_out(r);
    if (laid_.size() >= 32) laid_.pop_back();
    laid_.insert(laid_.begin(),
                 Laid{std::string(r.text), std::string(r.family), r.size, r.bold, r.wrap, r.width, lines});
    return lines;
  }

  std::vector<TextLine> lay_out(const LayoutRequest& r) {
    std::vector<TextLine> out;
    if (!(r.size > 0) || !std::isfinite(r.size)) return out;
    const std::wstring text = to_wide(r.text);
    IDWriteTextFormat* format = format_for(r);
    if (!format) return out;
    const float line_height = 1.35f * r.size;
    const float width = r.wrap ? std::max(r.width, 0.0f) : 1e7f;
    ComPtr<IDWriteTextLayout> layout;
    std::vector<DWRITE_LINE_METRICS> lines;
    std::vector<DWRITE_CLUSTER_METRICS> clusters;
    std::wstring shaped = text;
    // Wine breaks only between words: a word too wide alone is broken here by
    // a zero-width space before the cluster that overflows, and laid out
    // again (on Windows the emergency break has done it already).
    for (std::size_t round = 0;; ++round) {
      layout.Reset();
      if (FAILED(factory_->CreateTextLayout(shaped.c_str(), static_cast<UINT32>(shaped.size()), format, width,
                                            1e7f, &layout)))
        return out;
      if (!measure(layout.Get(), lines, clusters, out)) return {};
      if (!r.wrap || round > text.size()) break;
      const std::optional<UINT32> cut = overflow_cut(lines, clusters, out, width);
      if (!cut) break;
      shaped.insert(shaped.begin() + *cut, L'\u200B');
    }

    Collected collected{&faces_, {}};
    RunCollector collector;
    if (FAILED(layout->Draw(&collected, &collector, 0, 0))) return out;
    for (const auto& [baseline, glyph] : collected.glyphs) {
      const auto li = static_cast<std::size_t>(std::max(0.0f, std::floor(baseline / line_height)));
      out[std::min(li, out.size() - 1)].glyphs.push_back(glyph);
    }
    return out;
  }

  // Fills the lines' widths (their clusters without trailing white space).
  static bool measure(IDWriteTextLayout* layout, std::vector<DWRITE_LINE_METRICS>& lines,
                      std::vector<DWRITE_CLUSTER_METRICS>& clusters, std::vector<TextLine>& out) {
    UINT32 line_count = 0;
    layout->GetLineMetrics(nullptr, 0, &line_count);
    lines.assign(line_count, {});
    if (line_count == 0 || FAILED(layout->GetLineMetrics(lines.data(), line_count, &line_count)))
      return false;
    UINT32 cluster_count = 0;
    layout->GetClusterMetrics(nullptr, 0, &cluster_count);
    clusters.assign(cluster_count, {});
    if (cluster_count > 0 &&
        FAILED(layout->GetClusterMetrics(clusters.data(), cluster_count, &cluster_count)))
      return false;
    out.assign(line_count, TextLine{});
    std::size_t ci = 0;
    for (UINT32 li = 0; li < line_count; ++li) {
      const UINT32 visible = lines[li].length - lines[li].trailingWhitespaceLength;
      UINT32 used = 0;
      float w = 0;
      while (ci < clusters.size() && used < lines[li].length) {
        if (used < visible) w += clusters[ci].width;
        used += clusters[ci].length;
        ++ci;
      }
      out[li].width = w;
    }
    return true;
  }

  // Where a break must go in a line wider than the width: before the
  // cluster that overflows, and never before a line's first cluster.
  static std::optional<UINT32> overflow_cut(const std::vector<DWRITE_LINE_METRICS>& lines,
                                            const std::vector<DWRITE_CLUSTER_METRICS>& clusters,
                                            const std::vector<TextLine>& out, float width) {
    UINT32 pos = 0;
    std::size_t ci = 0;
    for (std::size_t li = 0; li < lines.size(); ++li) {
      const UINT32 line_start = pos;
      const UINT32 visible = lines[li].length - lines[li].trailingWhitespaceLength;
      float w = 0;
      std::optional<UINT32> cut;
      UINT32 used = 0;
      while (ci < clusters.size() && used < lines[li].length) {
        if (used < visible && !cut) {
          w += clusters[ci].width;
          if (w > width + 0.01f && used > 0) cut = line_start + used;
        }
        used += clusters[ci].length;
        ++ci;
      }
      pos = line_start + lines[li].length;
      if (cut && out[li].width > width + 0.01f) return cut;
    }
    return std::nullopt;
  }

  GlyphImage render_glyph(std::uint32_t face, std::uint16_t glyph, float size, float dx, float dy) override {
    GlyphImage image;
    if (face >= faces_.size()) return image;
    const UINT16 index = glyph;
    const FLOAT advance = 0;
    DWRITE_GLYPH_RUN run{};
    run.fontFace = faces_[face].Get();
    run.fontEmSize = size;
    run.glyphCount = 1;
    run.glyphIndices = &index;
    run.glyphAdvances = &advance;
    ComPtr<IDWriteGlyphRunAnalysis> analysis;
    if (FAILED(factory_->CreateGlyphRunAnalysis(&run, nullptr, DWRITE_RENDERING_MODE_NATURAL_SYMMETRIC,
                                                DWRITE_MEASURING_MODE_NATURAL, DWRITE_GRID_FIT_MODE_DISABLED,
                                                DWRITE_TEXT_ANTIALIAS_MODE_GRAYSCALE, dx, dy, &analysis)))
      return image;
    RECT bounds{};
    if (FAILED(analysis->GetAlphaTextureBounds(DWRITE_TEXTURE_ALIASED_1x1, &bounds))) return image;
    if (bounds.right <= bounds.left || bounds.bottom <= bounds.top) return image;
    image.width = static_cast<std::uint32_t>(bounds.right - bounds.left);
    image.height = static_cast<std::uint32_t>(bounds.bottom - bounds.top);
    image.left = bounds.left;
    image.top = bounds.top;
    image.pixels.resize(std::size_t{image.width} * image.height);
    if (FAILED(analysis->CreateAlphaTexture(DWRITE_TEXTURE_ALIASED_1x1, &bounds, image.pixels.data(),
                                            static_cast<UINT32>(image.pixels.size())))) {
      image = GlyphImage{};
    }
    return image;
  }

 private:
  // The text format of a family, weight and size, made once.
  IDWriteTextFormat* format_for(const LayoutRequest& r) {
    for (const Format& f : formats_)
      if (f.family == r.family && f.bold == r.bold && f.size == r.size && f.wrap == r.wrap)
        return f.format.Get();
    const std::wstring family = r.family.empty() ? L"sans-serif" : to_wide(r.family);
    ComPtr<IDWriteTextFormat> format;
    if (FAILED(factory_->CreateTextFormat(
            family.c_str(), nullptr, r.bold ? DWRITE_FONT_WEIGHT_SEMI_BOLD : DWRITE_FONT_WEIGHT_NORMAL,
            DWRITE_FONT_STYLE_NORMAL, DWRITE_FONT_STRETCH_NORMAL, r.size, L"en-us", &format)))
      return nullptr;
    const float line_height = 1.35f * r.size;
    format->SetLineSpacing(DWRITE_LINE_SPACING_METHOD_UNIFORM, line_height, 0.8f * line_height);
    format->SetWordWrapping(r.wrap ? DWRITE_WORD_WRAPPING_EMERGENCY_BREAK : DWRITE_WORD_WRAPPING_NO_WRAP);
    if (formats_.size() >= 32) formats_.erase(formats_.begin());
    formats_.push_back(Format{std::string(r.family), r.bold, r.size, r.wrap, std::move(format)});
    return formats_.back().format.Get();
  }

  struct Format {
    std::string family;
    bool bold;
    float size;
    bool wrap;
    ComPtr<IDWriteTextFormat> format;
  };
  struct Laid {
    std::string text, family;
    float size;
    bool bold, wrap;
    float width;
    std::vector<TextLine> lines;
  };

  ComPtr<IDWriteFactory2> factory_;
  std::vector<ComPtr<IDWriteFontFace>> faces_;
  std::vector<Format> formats_;
  std::vector<Laid> laid_;  // most recently used first
};

}  // namespace

std::unique_ptr<FontStack> make_system_font_stack() {
  auto f = std::make_unique<DirectWriteFonts>();
  if (!f->start()) return nullptr;
  return f;
}

}  // namespace sorvel
