// The socket and task-memory holders against real Winsock and COM (runs under Wine): each
// releases what it holds exactly once, whoever holds it last.
#ifdef _WIN32
#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>

#include <mmreg.h>
#include <objidl.h>

#include <utility>

#include "base/win32/CoTaskMem.h"
#include "base/win32/Socket.h"

using namespace tovik;

namespace {

// getsockopt fails on a closed socket and then sets WSAENOTSOCK, which the check after the scope
// relies on.
bool IsSocket(SOCKET s) {
  int type = 0;
  int size = sizeof type;
  return getsockopt(s, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &size) == 0;
}

// Counts the frees of one block, as COM's allocator reports them to a registered spy.
class CFreeCounter final : public IMallocSpy {
 public:
  void* watched = nullptr;
  int frees = 0;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    if (riid == __uuidof(IUnknown) || riid == __uuidof(IMallocSpy)) {
      *out = static_cast<IMallocSpy*>(this);
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Fixed counts, because the spy lives on the stack and COM must never delete it through Release.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  SIZE_T STDMETHODCALLTYPE PreAlloc(SIZE_T size) override { return size; }
  void* STDMETHODCALLTYPE PostAlloc(void* p) override { return p; }
  // Counts only the frees of the one watched block, so other COM allocations made during the test
  // do not disturb the count.
  void* STDMETHODCALLTYPE PreFree(void* p, BOOL) override {
    if (p != nullptr && p == watched) ++frees;
    return p;
  }
  void STDMETHODCALLTYPE PostFree(BOOL) override {}
  // The remaining hooks pass everything through unchanged, so the allocator behaves as it would
  // with no spy.
  SIZE_T STDMETHODCALLTYPE PreRealloc(void* p, SIZE_T size, void** out, BOOL) override {
    *out = p;
    return size;
  }
  void* STDMETHODCALLTYPE PostRealloc(void* p, BOOL) override { return p; }
  void* STDMETHODCALLTYPE PreGetSize(void* p, BOOL) override { return p; }
  SIZE_T STDMETHODCALLTYPE PostGetSize(SIZE_T size, BOOL) override { return size; }
  void* STDMETHODCALLTYPE PreDidAlloc(void* p, BOOL) override { return p; }
  int STDMETHODCALLTYPE PostDidAlloc(void*, BOOL, int actual) override { return actual; }
  void STDMETHODCALLTYPE PreHeapMinimize() override {}
  void STDMETHODCALLTYPE PostHeapMinimize() override {}
};

}  // namespace

TEST(BaseHolders, SocketClosesOnceWhoeverHoldsItLast) {
  WSADATA data{};
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
  const SOCKET raw = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_NE(raw, INVALID_SOCKET);
  {
    CSocket first(raw);
    CSocket second(std::move(first));
    EXPECT_FALSE(first);
    CSocket third;
    third = std::move(second);
    EXPECT_EQ(third.Get(), raw);
    EXPECT_TRUE(IsSocket(raw)) << "a move closes nothing";
  }
  EXPECT_FALSE(IsSocket(raw)) << "the last holder closed it";
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);

  const SOCKET a = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  const SOCKET b = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  CSocket held(a);
  held.Reset(b);
  EXPECT_FALSE(IsSocket(a));
  EXPECT_TRUE(IsSocket(b));
  // Reset with no argument closes the held socket and leaves the holder empty.
  held.Reset();
  EXPECT_FALSE(IsSocket(b));
  EXPECT_FALSE(held);
  // Called only after every socket above is closed, matching the WSAStartup at the top.
  WSACleanup();
}

TEST(BaseHolders, TaskMemoryIsFreedOnceByItsLastPut) {
  CFreeCounter spy;
  // Registering the spy makes every CoTaskMemFree in the process go through PreFree until it is
  // revoked.
  ASSERT_EQ(CoRegisterMallocSpy(&spy), S_OK);
  {
    CCoTaskMem<wchar_t> text;
    *text.Put() = static_cast<wchar_t*>(CoTaskMemAlloc(16));
    spy.watched = text.Get();
    ASSERT_TRUE(text);
    EXPECT_EQ(spy.frees, 0);
    text.Put();  // an out-parameter reused: the old block goes first
    EXPECT_EQ(spy.frees, 1);
    EXPECT_FALSE(text);
  }
  EXPECT_EQ(spy.frees, 1) << "an empty holder frees nothing more";
  {
    CCoTaskMem<WAVEFORMATEX> format(static_cast<WAVEFORMATEX*>(CoTaskMemAlloc(sizeof(WAVEFORMATEX))));
    // The block is watched and the count reset only after construction, so only the free done by
    // the destructor is counted.
    spy.watched = format.Get();
    spy.frees = 0;
  }
  EXPECT_EQ(spy.frees, 1) << "the holder's end freed it";
  // The spy must be revoked before it goes out of scope, or COM would keep calling into a
  // destroyed object.
  EXPECT_EQ(CoRevokeMallocSpy(), S_OK);
}
#endif
