// What answers in the render interface's place once DeleteRenderer has begun. Host thread.
#pragma once

namespace ZelI {
class IRender;
}

namespace Zel {

class IRenderImpl;

// Destroys the render interface and builds, in its storage (so at the address the host holds),
// an object that refuses every IRender call with a logged line and answers nothing. Null for a
// null interface.
ZelI::IRender* ReplaceWithGoneRender(IRenderImpl* render);
// Destroys what ReplaceWithGoneRender built and gives the storage back; nothing for null.
void DeleteGoneRender(ZelI::IRender* gone);

}  // namespace Zel
