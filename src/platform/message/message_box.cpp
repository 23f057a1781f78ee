// SPDX-License-Identifier: MIT
#include "platform/message/message_box.h"

#include <atomic>
#include <cstdio>
#include <new>
#include "platform/text/escape.h"

#include "platform/text/utf.h"

namespace tavrin::platform {
namespace {

struct Handler {
  MessageHandler function = nullptr;
  void* context = nullptr;
  Handler* older = nullptr;
};

// Installed by the host, read on whichever thread converts.
std::atomic<Handler*> g_handler{nullptr};
// Every handler ever installed: replaced ones stay alive (and reachable) so that a
// conversion on another thread never calls through a freed one. Hosts install few.
std::atomic<Handler*> g_all_handlers{nullptr};

}  // namespace

void ShowMessageBox(const std::u16string& text) {
  if (const Handler* handler = g_handler.load(std::memory_order_acquire)) {
    handler->function(text.c_str(), handler->context);
    return;
  }
  // One line, with nothing that a terminal would take as a command.
  const std::string line = EscapeControls(ToUtf8(text));
  std::fprintf(stderr, "%s\n", line.c_str());
}

void SetMessageHandler(MessageHandler handler, void* context) {
  Handler* next = nullptr;
  if (handler) {
    next = new (std::nothrow) Handler{handler, context, nullptr};
    if (!next) return;
    next->older = g_all_handlers.load(std::memory_order_relaxed);
    while (!g_all_handlers.compare_exchange_weak(next->older, next)) {
    }
  }
  g_handler.store(next, std::memory_order_release);
}

}  // namespace tavrin::platform
