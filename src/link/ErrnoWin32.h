#pragma once
// Windows reports failures as GetLastError() codes; the code above the system calls
// speaks errno (OpenFailureText, SaveErrorText), so each Win32 file maps its codes here.

namespace vantor {

// The errno value nearest to the Win32 error `code`: EBUSY for a port or file another
// program holds, ENOENT for a missing one, EACCES, ENOSPC and so on; EIO for the rest.
int ErrnoFromWin32(unsigned long code);

} // namespace vantor
