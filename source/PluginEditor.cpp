#include "PluginEditor.h"

#include "VelinLookAndFeel.h"

ScopedTypefaceCache::ScopedTypefaceCache()
{
    ++velin::uiTypefaceUserCount();
}

ScopedTypefaceCache::~ScopedTypefaceCache()
{
    // Fonts already handed out keep their own reference; this only lets the
    // typeface go once none is left.
    if (--velin::uiTypefaceUserCount() == 0)
        velin::uiTypefaceStorage() = nullptr;
}
