// A design app for the design tool's tests, driven by real input: a canvas
// of layers and, on the right, a Design panel of real child controls for the
// selected layer. It does what the design tool relies on and nothing more: a
// pasted SVG becomes one selected layer (its width, height and first fill),
// shift+2 zooms to the selection, r, o and t with a drag or a click draw a
// box, an oval or a text, typing enters the text, Escape leaves a field, the
// text, the tool and then the selection, ctrl+b makes a text bold, and the
// panel's fields take a click, ctrl+a, typing, Tab and Enter. After every
// change it writes its layers to the log, one line each.
// Use: standin_design LOG page|canvas [no-color]
// "page" counts X and Y inside the page, "canvas" on the whole canvas.
#include <windows.h>

#include <cmath>
#include <cstdio>
#include <cwchar>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1280, kHeight = 800;
constexpr int kPanelLeft = 1050;
constexpr float kZoom = 0.5f;
constexpr COLORREF kCanvas = RGB(0xE5, 0xE5, 0xE5), kPanel = RGB(0xF0, 0xF0, 0xF0);

struct Layer {
  std::wstring kind;  // page, svg, box, oval, text
  float x = 0, y = 0, width = 0, height = 0;
  std::wstring colour;
  float radius = 0;
  float font_size = 12;
  bool bold = false;
  std::wstring words;
};

enum Field { XPos, YPos, Width, Height, Radius, Colour, FontSize, FieldCount };
const wchar_t* const kFieldNames[FieldCount] = {L"X-position",    L"Y",     L"Width",       L"Height",
                                                L"Corner radius", L"Color", L"Font size 12"};

struct App {
  std::wstring log;
  bool framed = true;
  bool colour_field = true;
  HWND window = nullptr;
  std::vector<Layer> layers;
  std::optional<std::size_t> selected;
  std::optional<wchar_t> tool;
  bool editing_text = false;
  float scale = 1, view_x = 0, view_y = 0;  // the canvas point at the window's top left
  POINT down{};
  HWND labels[FieldCount]{}, fields[FieldCount]{}, headings[2]{}, rotate = nullptr;
  WNDPROC edit_proc = nullptr, font_edit_proc = nullptr;
};

App app;

COLORREF colour_of(const std::wstring& hex) {
  const unsigned long v = hex.empty() ? 0xD9D9D9 : std::wcstoul(hex.c_str(), nullptr, 16);
  return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
}

int to_screen_x(float x) {
  return static_cast<int>(std::lround((x - app.view_x) * app.scale));
}
int to_screen_y(float y) {
  return static_cast<int>(std::lround((y - app.view_y) * app.scale));
}
float to_canvas_x(int x) {
  return app.view_x + static_cast<float>(x) / app.scale;
}
float to_canvas_y(int y) {
  return app.view_y + static_cast<float>(y) / app.scale;
}

const Layer* page() {
  for (const Layer& l : app.layers)
    if (l.kind == L"page") return &l;
  return nullptr;
}

std::string utf8(const std::wstring& w) {
  if (w.empty()) return {};
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
  return out;
}

void write_log() {
  FILE* f = _wfopen(app.log.c_str(), L"wb");
  if (!f) return;
  for (const Layer& l : app.layers)
    std::fprintf(f, "%s %g %g %g %g %s radius %g size %g bold %d words %s\n", utf8(l.kind).c_str(), l.x, l.y,
                 l.width, l.height, utf8(l.colour).c_str(), l.radius, l.font_size, l.bold ? 1 : 0,
                 utf8(l.words).c_str());
  std::fclose(f);
}

std::wstring number(float v) {
  wchar_t text[64];
  std::swprintf(text, 64, L"%g", v);
  return text;
}

// The panel shows the selected layer's values, and only the fields that fit
// its kind; with nothing selected it shows nothing.
void show_panel() {
  const bool shown = app.selected.has_value();
  const Layer* l = shown ? &app.layers[*app.selected] : nullptr;
  const Layer* p = page();
  const bool framed = l && app.framed && l->kind != L"page" && p;
  const float values[FieldCount] = {l ? l->x - (framed ? p->x : 0) : 0,
                                    l ? l->y - (framed ? p->y : 0) : 0,
                                    l ? l->width : 0,
                                    l ? l->height : 0,
                                    l ? l->radius : 0,
                                    0,
                                    l ? l->font_size : 0};
  for (int f = 0; f < FieldCount; ++f) {
    bool visible = shown;
    if (f == Colour) visible = visible && app.colour_field;
    if (f == FontSize) visible = visible && l->kind == L"text";
    if (visible && GetFocus() != app.fields[f] &&
        (f != FontSize || GetFocus() != GetWindow(app.fields[f], GW_CHILD))) {
      SetWindowTextW(app.fields[f], f == Colour ? l->colour.c_str() : number(values[f]).c_str());
      if (f == FontSize) SetWindowTextW(app.labels[f], (L"Font size " + number(l->font_size)).c_str());
    }
    ShowWindow(app.labels[f], visible ? SW_SHOWNA : SW_HIDE);
    ShowWindow(app.fields[f], visible ? SW_SHOWNA : SW_HIDE);
  }
  for (HWND h : app.headings) ShowWindow(h, shown ? SW_SHOWNA : SW_HIDE);
  ShowWindow(app.rotate, shown ? SW_SHOWNA : SW_HIDE);
}

void changed() {
  write_log();
  show_panel();
  InvalidateRect(app.window, nullptr, FALSE);
}

void add(Layer l) {
  app.layers.push_back(std::move(l));
  app.selected = app.layers.size() - 1;
}

void paint(HDC dc) {
  RECT all{0, 0, kWidth, kHeight};
  HBRUSH canvas = CreateSolidBrush(kCanvas);
  FillRect(dc, &all, canvas);
  DeleteObject(canvas);
  for (const Layer& l : app.layers) {
    const int left = to_screen_x(l.x), top = to_screen_y(l.y);
    const int right = to_screen_x(l.x + l.width), bottom = to_screen_y(l.y + l.height);
    if (l.kind == L"text") {
      HFONT font =
          CreateFontW(-std::max(1, static_cast<int>(std::lround(l.font_size * app.scale))), 0, 0, 0,
                      l.bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                      CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, L"DejaVu Sans");
      HGDIOBJ old = SelectObject(dc, font);
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, colour_of(l.colour));
      RECT r{left, top, std::max(right, left + 1), std::max(bottom, top + 1)};
      DrawTextW(dc, l.words.c_str(), static_cast<int>(l.words.size()), &r, DT_NOCLIP | DT_SINGLELINE);
      SelectObject(dc, old);
      DeleteObject(font);
      continue;
    }
    HBRUSH brush = CreateSolidBrush(colour_of(l.colour));
    HGDIOBJ old_brush = SelectObject(dc, brush);
    HGDIOBJ old_pen = SelectObject(dc, GetStockObject(NULL_PEN));
    // GDI leaves out the right and bottom edges of a pen-less shape.
    if (l.kind == L"oval")
      Ellipse(dc, left, top, right + 1, bottom + 1);
    else if (l.radius > 0) {
      const int r = static_cast<int>(std::lround(2 * l.radius * app.scale));
      RoundRect(dc, left, top, right + 1, bottom + 1, r, r);
    } else
      Rectangle(dc, left, top, right + 1, bottom + 1);
    SelectObject(dc, old_pen);
    SelectObject(dc, old_brush);
    DeleteObject(brush);
  }
  RECT panel{kPanelLeft, 0, kWidth, kHeight};
  HBRUSH panel_brush = CreateSolidBrush(kPanel);
  FillRect(dc, &panel, panel_brush);
  DeleteObject(panel_brush);
}

std::wstring attribute(const std::wstring& svg, const std::wstring& name) {
  const std::size_t at = svg.find(L" " + name + L"=\"");
  if (at == std::wstring::npos) return L"";
  const std::size_t start = at + name.size() + 3;
  return svg.substr(start, svg.find(L'"', start) - start);
}

void paste() {
  if (!OpenClipboard(app.window)) return;
  std::wstring svg;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* text = static_cast<const wchar_t*>(GlobalLock(data))) {
      svg = text;
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  if (svg.find(L"<svg") == std::wstring::npos) return;
  Layer l;
  l.kind = svg.find(L"id=\"Page\"") != std::wstring::npos ? L"page" : L"svg";
  l.width = std::wcstof(attribute(svg, L"width").c_str(), nullptr);
  l.height = std::wcstof(attribute(svg, L"height").c_str(), nullptr);
  const std::wstring fill = attribute(svg, L"fill");
  l.colour = !fill.empty() && fill[0] == L'#' ? fill.substr(1) : fill;
  // A paste lands in the middle of what the window shows.
  l.x = to_canvas_x(kWidth / 2) - l.width / 2;
  l.y = to_canvas_y(kHeight / 2) - l.height / 2;
  add(std::move(l));
  changed();
}

bool held(int key) {
  return (GetKeyState(key) & 0x8000) != 0;
}

void canvas_key(WPARAM key) {
  if (key == VK_ESCAPE) {
    if (app.editing_text)
      app.editing_text = false;
    else if (app.tool)
      app.tool.reset();
    else
      app.selected.reset();
    changed();
  } else if (held(VK_CONTROL) && key == 'V') {
    paste();
  } else if (held(VK_CONTROL) && key == 'B') {
    if (app.selected && app.layers[*app.selected].kind == L"text") app.layers[*app.selected].bold = true;
    changed();
  } else if (held(VK_SHIFT) && key == '2' && app.selected) {
    const Layer& l = app.layers[*app.selected];
    app.scale = kZoom;
    app.view_x = l.x + l.width / 2 - kWidth / 2 / kZoom;
    app.view_y = l.y + l.height / 2 - kHeight / 2 / kZoom;
    changed();
  }
}

void canvas_char(wchar_t c) {
  if (c < L' ' || held(VK_CONTROL)) return;
  if (app.editing_text && app.selected) {
    Layer& l = app.layers[*app.selected];
    l.words += c;
    l.width = 0.5f * l.font_size * static_cast<float>(l.words.size());
    changed();
  } else if (c == L'r' || c == L'o' || c == L't') {
    app.tool = c;
  }
}

void mouse_up(POINT at) {
  if (app.tool == L'r' || app.tool == L'o') {
    Layer l;
    l.kind = *app.tool == L'r' ? L"box" : L"oval";
    l.x = to_canvas_x(app.down.x);
    l.y = to_canvas_y(app.down.y);
    l.width = static_cast<float>(at.x - app.down.x) / app.scale;
    l.height = static_cast<float>(at.y - app.down.y) / app.scale;
    add(std::move(l));
  } else if (app.tool == L't') {
    Layer l;
    l.kind = L"text";
    l.x = to_canvas_x(app.down.x);
    l.y = to_canvas_y(app.down.y) - 7;
    l.height = 14;
    l.colour = L"000000";
    add(std::move(l));
    app.editing_text = true;
  }
  app.tool.reset();
  changed();
}

int field_of(HWND w) {
  for (int f = 0; f < FieldCount; ++f)
    if (app.fields[f] == w || (f == FontSize && GetParent(w) == app.fields[f])) return f;
  return -1;
}

void commit(int f, HWND edit) {
  if (!app.selected) return;
  wchar_t text[128]{};
  GetWindowTextW(edit, text, 128);
  Layer& l = app.layers[*app.selected];
  if (f == Colour) {
    l.colour = text;
    return;
  }
  wchar_t* end = nullptr;
  const float v = std::wcstof(text, &end);
  if (end == text) return;
  const Layer* p = page();
  const bool framed = app.framed && l.kind != L"page" && p;
  if (f == XPos) l.x = framed ? p->x + v : v;
  if (f == YPos) l.y = framed ? p->y + v : v;
  if (f == Width) l.width = v;
  if (f == Height) l.height = v;
  if (f == Radius) l.radius = v;
  if (f == FontSize) {
    l.font_size = v;
    l.height = 1.2f * v;
    l.width = 0.5f * v * static_cast<float>(l.words.size());
  }
}

// The panel's edit boxes: Enter sets the value and leaves, Tab sets it and
// goes on to the field beside, ctrl+a selects the whole value.
LRESULT CALLBACK field_proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  const int f = field_of(w);
  if (msg == WM_KEYDOWN && f >= 0) {
    if (wp == 'A' && held(VK_CONTROL)) {
      SendMessageW(w, EM_SETSEL, 0, -1);
      return 0;
    }
    if (wp == VK_RETURN || wp == VK_TAB || wp == VK_ESCAPE) {
      if (wp != VK_ESCAPE) commit(f, w);
      HWND next = app.window;
      if (wp == VK_TAB && (f == XPos || f == Width)) next = app.fields[f + 1];
      SetFocus(next);
      if (next != app.window) SendMessageW(next, EM_SETSEL, 0, -1);
      changed();
      return 0;
    }
  }
  if (msg == WM_CHAR && (wp == L'\r' || wp == L'\t' || wp == 0x1b || wp == 1)) return 0;
  return CallWindowProcW(f == FontSize ? app.font_edit_proc : app.edit_proc, w, msg, wp, lp);
}

LRESULT CALLBACK proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(w, &ps);
      HDC memory = CreateCompatibleDC(dc);
      HBITMAP bitmap = CreateCompatibleBitmap(dc, kWidth, kHeight);
      HGDIOBJ old = SelectObject(memory, bitmap);
      paint(memory);
      BitBlt(dc, 0, 0, kWidth, kHeight, memory, 0, 0, SRCCOPY);
      SelectObject(memory, old);
      DeleteObject(bitmap);
      DeleteDC(memory);
      EndPaint(w, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;
    case WM_CTLCOLORSTATIC:
      SetBkColor(reinterpret_cast<HDC>(wp), kPanel);
      SetDCBrushColor(reinterpret_cast<HDC>(wp), kPanel);
      return reinterpret_cast<LRESULT>(GetStockObject(DC_BRUSH));
    case WM_LBUTTONDOWN:
      SetFocus(w);
      SetCapture(w);
      app.down = POINT{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
      return 0;
    case WM_LBUTTONUP:
      ReleaseCapture();
      mouse_up(POINT{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))});
      return 0;
    case WM_KEYDOWN:
      canvas_key(wp);
      return 0;
    case WM_CHAR:
      canvas_char(static_cast<wchar_t>(wp));
      return 0;
    case WM_CLOSE:
      DestroyWindow(w);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(w, msg, wp, lp);
}

HWND child(const wchar_t* kind, const wchar_t* text, DWORD style, int x, int y, int width, int height) {
  return CreateWindowExW(0, kind, text, WS_CHILD | style, x, y, width, height, app.window, nullptr,
                         GetModuleHandleW(nullptr), nullptr);
}

// In the order a reader of the window meets them: each field right after
// its label, which names it.
void make_panel() {
  constexpr int left = kPanelLeft + 20, right = kPanelLeft + 120;
  app.headings[0] = child(L"STATIC", L"Position", 0, left, 40, 100, 18);
  const struct {
    Field field;
    int x, y;
  } places[FieldCount] = {{XPos, left, 64},     {YPos, right, 64},   {Width, left, 150},
                          {Height, right, 150}, {Radius, left, 200}, {Colour, right, 200},
                          {FontSize, left, 250}};
  for (const auto& p : places) {
    if (p.field == Width) {
      app.headings[1] = child(L"STATIC", L"Rotation", 0, left, 110, 80, 18);
      app.rotate = child(L"BUTTON", L"Rotate 90\u00b0", BS_PUSHBUTTON, right, 106, 90, 24);
    }
    app.labels[p.field] = child(L"STATIC", kFieldNames[p.field], 0, p.x, p.y, 90, 16);
    if (p.field == FontSize) {
      app.fields[p.field] = child(L"COMBOBOX", L"", CBS_DROPDOWN | WS_VSCROLL, p.x, p.y + 18, 80, 200);
      for (const wchar_t* size : {L"12", L"16", L"22", L"32"})
        SendMessageW(app.fields[p.field], CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(size));
      COMBOBOXINFO info{};
      info.cbSize = sizeof(info);
      if (GetComboBoxInfo(app.fields[p.field], &info) && info.hwndItem)
        app.font_edit_proc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(info.hwndItem, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(field_proc)));
    } else {
      app.fields[p.field] = child(L"EDIT", L"", WS_BORDER | ES_AUTOHSCROLL, p.x, p.y + 18, 80, 22);
      app.edit_proc = reinterpret_cast<WNDPROC>(
          SetWindowLongPtrW(app.fields[p.field], GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(field_proc)));
    }
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  app.log = argv[1];
  app.framed = std::wstring(argv[2]) == L"page";
  for (int i = 3; i < argc; ++i)
    if (std::wstring(argv[i]) == L"no-color") app.colour_field = false;
  WNDCLASSW wc{};
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = L"SorvelDesignStandIn";
  RegisterClassW(&wc);
  app.window = CreateWindowExW(0, wc.lpszClassName, L"Landing - Figma", WS_POPUP | WS_CLIPCHILDREN, 0, 0,
                               kWidth, kHeight, nullptr, nullptr, wc.hInstance, nullptr);
  if (!app.window) return 1;
  make_panel();
  changed();
  ShowWindow(app.window, SW_SHOWNORMAL);
  UpdateWindow(app.window);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return 0;
}
