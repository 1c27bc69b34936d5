// The fields of Config.vrk in file order, walked once for every use (reading, writing, the admin
// tool's description), so the order is written down in one place only.
//
// A visitor provides, each returning false to stop the walk:
//   Text(name, std::string&)   Int(name, int32_t&)   Flag(name, bool&)   Color(name, ConfigColor&)
//   Rect(name, ConfigRect&)    Size(name, ConfigSize&)   Block(name, ConfigBlock&)
//   StatusText(index, std::string&)
// `Config` is PatcherConfigData or const PatcherConfigData.
#pragma once

#include "config/config.h"

template <typename Config, typename Visitor>
bool VisitConfigFields(Config& c, Visitor& v) {
    if (!(v.Text("StartCaption", c.StartCaption) && v.Text("QuitCaption", c.QuitCaption) &&
          v.Text("AboutCaption", c.AboutCaption)))
        return false;
    for (int i = 0; i < kStatusTextCount; ++i) {
        if (!v.StatusText(i, c.StatusTexts[static_cast<std::size_t>(i)])) return false;
    }
    return v.Int("AboutLanguage", c.AboutLanguage) && v.Text("AboutText", c.AboutText) &&
           v.Int("BannerKind", c.BannerKind) && v.Int("BannerWidth", c.BannerWidth) &&
           v.Flag("MusicEnabled", c.MusicEnabled) && v.Text("MusicFile", c.MusicFile) &&
           v.Flag("ClickSoundEnabled", c.ClickSoundEnabled) && v.Flag("LogEnabled", c.LogEnabled) &&
           v.Rect("BackgroundRect", c.BackgroundRect) && v.Rect("StartRect", c.StartRect) &&
           v.Rect("QuitRect", c.QuitRect) && v.Rect("AboutRect", c.AboutRect) &&
           v.Rect("StartHoverRect", c.StartHoverRect) && v.Rect("QuitHoverRect", c.QuitHoverRect) &&
           v.Rect("AboutHoverRect", c.AboutHoverRect) && v.Size("WindowSize", c.WindowSize) &&
           v.Rect("StartBounds", c.StartBounds) && v.Rect("QuitBounds", c.QuitBounds) &&
           v.Rect("AboutBounds", c.AboutBounds) && v.Rect("ProgressBounds", c.ProgressBounds) &&
           v.Rect("NewsBounds", c.NewsBounds) && v.Flag("ShowStart", c.ShowStart) &&
           v.Flag("ShowQuit", c.ShowQuit) && v.Flag("ShowProgress", c.ShowProgress) &&
           v.Flag("ShowNews", c.ShowNews) && v.Color("ProgressFrameColor", c.ProgressFrameColor) &&
           v.Color("ProgressBackColor", c.ProgressBackColor) &&
           v.Color("ProgressForeColor", c.ProgressForeColor) && v.Color("NewsBorderColor", c.NewsBorderColor) &&
           v.Text("ButtonFontName", c.ButtonFontName) && v.Int("ButtonFontSize", c.ButtonFontSize) &&
           v.Color("ButtonFontColor", c.ButtonFontColor) && v.Flag("ButtonFontBold", c.ButtonFontBold) &&
           v.Text("StatusFontName", c.StatusFontName) && v.Int("StatusFontSize", c.StatusFontSize) &&
           v.Color("StatusFontColor", c.StatusFontColor) && v.Flag("StatusFontBold", c.StatusFontBold) &&
           v.Text("NewsUrl", c.NewsUrl) && v.Text("RegisterUrl", c.RegisterUrl) &&
           v.Text("PatchListUrl", c.PatchListUrl) && v.Text("GameExe", c.GameExe) &&
           v.Text("GameParams", c.GameParams) && v.Block("SkinBitmap", c.SkinBitmap) &&
           // A kind of 0 or below carries no banner block.
           (c.BannerKind <= 0 || v.Block("BannerData", c.BannerData));
}
