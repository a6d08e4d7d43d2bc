/*
 * Implements the host's text box over a D3DX font. The font is created lazily on the current
 * Direct3D 9 device, found through the scene's render system. Each box registers with the text box
 * manager, passing itself for OnFontLost and OnFontReset. SetRect and SetText clear the measured
 * flag, and Draw then lays out the rectangle once, measuring it with DT_CALCRECT when needed,
 * before drawing in the packed colour. LetGoOfRenderer and the destructor both unregister the box
 * and release the font.
 */
#include "Host/ZelTextBox.h"

#include "Core/Globals.h"
#include "Device/d3d9/RenderDeviceD3D9.h"
#include "Entity/Scene/SceneManager.h"
#include "Host/ZelTextBoxManager.h"
#include "Pipeline/RenderSystem.h"
#include "Platform/D3DX9/ID3DXFont.h"

namespace Zel {
namespace {

IDirect3DDevice9* CurrentDevice() {
    Globals* globals = Globals::GetExisting();
    SceneManager* scene = globals ? globals->GetSceneManager() : nullptr;
    RenderSystem* system = scene ? AsRenderSystem(scene->GetRenderSystem()) : nullptr;
    // A missing link in the chain, or a device that is not a RenderDeviceD3D9, answers null.
    auto* device = system ? dynamic_cast<RenderDeviceD3D9*>(system->GetRenderDevice()) : nullptr;
    return device ? device->GetD3DDevice() : nullptr;
}

ZelTextBoxManager* TextBoxes() {
    Globals* globals = Globals::GetExisting();
    return globals ? globals->GetTextBoxManager() : nullptr;
}

// Rounded to the nearest byte; NaN counts as 0.
std::uint32_t RoundedChannelByte(float value) {
    if (value >= 1.0f)
        return 255;
    // The negated test also catches NaN, with zero and negatives.
    if (!(value > 0.0f))
        return 0;
    return static_cast<std::uint32_t>(value * 255.0f + 0.5f);
}

}  // namespace

IZelTextBoxImpl::IZelTextBoxImpl() {
    // The font stays null when no device exists yet; Draw retries through EnsureFont.
    EnsureFont();
    if (ZelTextBoxManager* manager = TextBoxes())
        manager->Register({this, &OnFontLost, &OnFontReset, nullptr});
}

IZelTextBoxImpl::~IZelTextBoxImpl() {
    if (ZelTextBoxManager* manager = TextBoxes())
        manager->Unregister(this);
    if (font_)
        font_->Release();
}

void IZelTextBoxImpl::LetGoOfRenderer() {
    if (ZelTextBoxManager* manager = TextBoxes())
        manager->Unregister(this);
    if (font_)
        font_->Release();
    // Nulled after the release so the destructor does not release the font a second time.
    font_ = nullptr;
}

bool IZelTextBoxImpl::EnsureFont() {
    if (!font_) {
        if (IDirect3DDevice9* device = CurrentDevice())
            D3DXCreateFontA(device, -12, 0, 700, 1, FALSE, 1, 0, 0, 0, "System", &font_);
    }
    return font_ != nullptr;
}

void IZelTextBoxImpl::OnFontLost(void* box) {
    if (ID3DXFont* font = static_cast<IZelTextBoxImpl*>(box)->font_)
        font->OnLostDevice();
}

void IZelTextBoxImpl::OnFontReset(void* box) {
    if (ID3DXFont* font = static_cast<IZelTextBoxImpl*>(box)->font_)
        font->OnResetDevice();
}

void IZelTextBoxImpl::SetRect(std::int32_t x, std::int32_t y, std::int32_t width,
                              std::int32_t height) {
    // Width and height are added to x and y: (10, 20, 100, 0) gives right 110 and bottom 20.
    rect_ = RECT{x, y, x + width, y + height};
    measured_ = false;
}

void IZelTextBoxImpl::SetText(const char* text, bool wordBreak) {
    bool changed = true;
    if (!text)
        text_.clear();
    else if (text_ != text)
        text_ = text;
    else
        changed = false;
    // The measured flag is cleared only when the text or the word-break choice changed.
    if (wordBreak_ != wordBreak)
        wordBreak_ = wordBreak;
    else if (!changed)
        return;
    measured_ = false;
}

void IZelTextBoxImpl::SetColor(float red, float green, float blue, float alpha) {
    color_[0] = red;
    color_[1] = green;
    color_[2] = blue;
    color_[3] = alpha;
}

std::uint32_t IZelTextBoxImpl::PackColor(const float rgba[4]) {
    // Packed as ARGB: alpha in the top byte, then red, green and blue.
    return RoundedChannelByte(rgba[3]) << 24 | RoundedChannelByte(rgba[0]) << 16 |
           RoundedChannelByte(rgba[1]) << 8 | RoundedChannelByte(rgba[2]);
}

void IZelTextBoxImpl::Draw() {
    if (text_.empty() || !visible_ || !EnsureFont())
        return;
    DWORD format = DT_EXPANDTABS;
    if (wordBreak_)
        format |= DT_WORDBREAK;
    if (!measured_) {
        measured_ = true;
        ++layouts_;
        const LONG width = rect_.right - rect_.left;
        const LONG height = rect_.bottom - rect_.top;
        bool measure = true;
        // Both sizes positive keep the rect as it is. A positive width alone sets bottom to 0 and
        // measures the height. A non-positive width with a non-negative height sets right and
        // bottom to 0 with no measuring. Otherwise the rect is measured as it stands.
        if (width > 0 && height > 0) {
            measure = false;
        } else if (width > 0) {
            rect_.bottom = 0;
        } else if (height >= 0) {
            rect_.right = 0;
            rect_.bottom = 0;
            measure = false;
        }
        if (measure)
            font_->DrawTextA(nullptr, text_.c_str(), -1, &rect_, format | DT_CALCRECT, 0xFFFFFFFFu);
    }
    // DT_NOCLIP draws text that runs past the rect as well.
    font_->DrawTextA(nullptr, text_.c_str(), -1, &rect_, format | DT_NOCLIP, PackColor(color_));
}

}  // namespace Zel
