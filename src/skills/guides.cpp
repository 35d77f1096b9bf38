// The built-in guides of the ready-made skills. Their bytes are stored as
// digests of older versions when they change, so this file is kept out of
// line-end conversion (.gitattributes): a checkout with CRLF must not change
// a single byte of them.
#include "skills/ready_made.h"

namespace sorvel {

// clang-format off
const std::string_view figma_guide = R"guide(Figma, the design app, on Windows: the desktop app or a browser tab whose title ends in "Figma".

## Always
- Make a design by hand with the action design: {"action":"design","name":"Sidebar","steps":[lines]}. Sorvel then drags each shape, types each text and types its exact place, size and colour, while the person watches. Up to 40 lines an act. All numbers are the page's own pixels, from its top left:
  - page 3000 0 1440 900 #F4F6FA: a new page, its X and Y on the canvas, width, height, colour. Always the first line of a new design. Use X 3000 for the first one and 2000 more for each later one.
  - colours #F4F6FA #1B1F2E #3B82F6: a colour sheet above the page.
  - box 24 96 220 640 #FFFFFF 16: left, top, width, height, colour, round corners. A thin line is a box 1 high. oval is the same for circles.
  - text 48 120 22 #1B1F2E bold Sales report: left, middle of the line, size, colour, bold if thick, the words. One line of text each.
  - svg 270 96 <svg xmlns="http://www.w3.org/2000/svg" width="560" height="240" viewBox="0 0 560 240"><g id="Sales chart">...</g></svg>: left, top, then SVG code of exactly that size, for what hands are slow at: icons, gradients, charts, shadows, small texts. Its viewBox is always 0 0 width height. rect, circle, line, path, linearGradient and text with font-family Inter work. No script, CSS or outside pictures.
- Boxes, circles and texts by hand first, from back to front; svg lines after them, as they lie on top and would cover them.
- Tools: V move, F frame, R rectangle, O ellipse, L line, P pen, T text, H hand. There is no key E. Esc ends a tool. After each shape the tool is V again, so press its key before every drag.
- Many at once: shift+click more layers, or Ctrl+A inside a frame, then set the fill, stroke or size one time for all.
- Shift+1 fits everything; Shift+2 fits the selection. Ctrl+Z undoes.
- Work on a copy when changing the user's own design: Ctrl+D. Never delete the user's frames unless asked to.

## Copy or recreate a reference, screenshot, image, dashboard, page or app, same as it is, or make a new design based on it
- A copy is done only when every icon, word, line, gradient, shadow, badge, avatar, chart and button is in it. Never call it a rough copy.
- Click the reference, keys shift+2, then look with size 1568.
- Measure in one look: an area for each main part, points on lines and borders, and a small area around one text of each size.
- Then, in one answer, 5 to 9 design acts. First the page (1440 wide for a website or Windows app, 1512 for a Mac app, 390 for a phone, in the shape of the reference), the colours and the large areas; then about 6 to 12 main texts by hand; then one act per area with its svg: icons as paths, gradients, shadows, charts and all small texts. A card with a gradient is one whole svg.
- Then keys shift+1, look with size 1568, compare area by area, fix all in one answer and look once more.
- Scale is the page width divided by the reference width in real pixels. Letters such as H are about 0.72 of the font size. Thick letters need weight 600 or 700, thin ones 300 or 400.
- A design based on a reference keeps its layout, spacing and colours and changes what the person asked for.

## Frame and size
- F, then a preset size in the right panel: Phone, Desktop, Social media, or Instagram post 1080 by 1080. Or type W and H.
- Ctrl+Alt+G frames the selection.

## Layout and spacing
- Shift+A adds auto layout; its spacing and padding are in the right panel.
- Alt+A, Alt+D, Alt+W, Alt+S, Alt+H and Alt+V align.
- Ctrl+G groups, Ctrl+Shift+G ungroups.

## Text
- T, click, type, then Esc.
- Font, size, weight and line height are in the Text part of the right panel. Ctrl+B bold, Ctrl+I italic.

## Colour and fill
- Click the fill's colour square or its hex value (such as FF5A36), type the new one, then Enter.
- Stroke is under Fill, Effects under Stroke.

## Layers
- The layers are on the left. Ctrl+R renames, Ctrl+Shift+H hides or shows, Ctrl+Shift+L locks.
- Ctrl+] moves forward, Ctrl+[ moves back.

## Components
- Ctrl+Alt+K makes a component. Variants are in the right panel.

## Export
- Ctrl+Shift+E opens Export with PNG, JPG, SVG or PDF and the scale. Or Export and plus at the bottom of the right panel.
)guide";

const std::string_view photoshop_guide = R"guide(Adobe Photoshop, for pictures, on Windows.

## Always
- Keys before clicks. Help > search (or Ctrl+F in newer versions) finds any menu command by name.
- Never save over the user's file. Ctrl+J copies the layer before a change, and the result is saved with Export As or Save As under a new name. Never Ctrl+S on the user's own file.
- End with one large picture of the result, and fix what does not match.
- Ctrl+0 fits the picture to the window; Ctrl+1 shows it at 100%.

## Tools
- V move, M marquee, L lasso, W object or quick selection, C crop, I eyedropper, B brush, E eraser, T type, U shapes, G gradient.
- D sets black and white colours, X swaps them.

## Size and crop
- Ctrl+Alt+I image size: width, height and resolution. Ctrl+Alt+C canvas size.
- C crop: set a ratio such as 1:1 in the bar at the top, Enter to apply.

## Selection
- Select > Subject selects the main thing in the picture. Ctrl+D deselects, Ctrl+Shift+I inverts.
- Select and Mask cleans the edge of a selection.

## Background
- Remove the background: Window > Properties, then Quick Actions > Remove Background, on a copied layer. It adds a mask, so nothing is lost.

## Layers
- Ctrl+J copies the layer or the selection. Ctrl+Shift+N new layer. Ctrl+E merges down.
- The Layers panel is Window > Layers (F7).

## Colour
- Ctrl+U hue and saturation, to recolour. Ctrl+L levels, Ctrl+M curves, Ctrl+B colour balance.
- Image > Adjustments has the rest. Adjustment layers (Layer > New Adjustment Layer) keep the original.

## Transform
- Ctrl+T free transform: drag the corners, Shift keeps or frees the proportions, Enter applies, Esc cancels.

## Export
- Ctrl+Alt+Shift+W Export As: PNG or JPG, size and quality, then Export and a new name.
- Ctrl+Shift+S Save As, with a new name.
)guide";

const std::string_view google_sheets_guide = R"guide(Google Sheets, in a browser tab whose title ends in "Google Sheets".

## Always
- A new sheet: open the address sheets.new. No clicks needed.
- A whole table goes in at once: put the rows as text with a Tab between cells and a new line between rows, click the first cell, paste. Never type cell by cell.
- Alt+/ searches the menus: type a command's name and press Enter.
- Ctrl+/ shows every shortcut.

## Moving
- Arrows move one cell. Ctrl+arrow jumps to the edge of the data. Ctrl+Home goes to A1.
- Tab moves right, Enter moves down. F2 edits the cell in place.
- To reach a far cell, type its name (such as D20) in the name box left of the formula bar, then Enter.

## Selecting
- Shift+arrow grows the selection. Ctrl+A selects all. Ctrl+Space selects the column, Shift+Space the row.

## Editing
- Typing replaces the cell. Ctrl+Shift+V pastes values only. Ctrl+Z undoes.
- Delete empties the cells, but asks first in Sorvel.

## Formulas
- Start with =, such as =SUM(B2:B20), =AVERAGE(B2:B20), =COUNTIF(A:A,"cat").
- Drag the small square at the corner of a cell, or Ctrl+Enter on a selection, to fill a formula down.

## Look
- Ctrl+B bold, Ctrl+I italic. Format > Number for money, dates and percent.
- View > Freeze > 1 row keeps the header in sight.
- Format > Alternating colours for a striped table.

## Rows and columns
- Right-click a row or column header to insert or delete. Double-click the line between column headers to fit the width.

## Sorting and filters
- Data > Sort range, or Data > Create a filter for buttons in the header.

## Charts
- Select the data, then Insert > Chart. The chart editor opens on the right.
)guide";
// clang-format on

}  // namespace sorvel
