#include <libssh2.h>
#include <libssh2_sftp.h>
#include <stdio.h>
#include <string.h>
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>
int main(int argc, char** argv){
  libssh2_init(0);
  int s = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in a = {0}; a.sin_family=AF_INET; a.sin_port=htons(2299); a.sin_addr.s_addr=inet_addr("127.0.0.1");
  if (connect(s,(struct sockaddr*)&a,sizeof a)) { perror("connect"); return 1; }
  LIBSSH2_SESSION* se = libssh2_session_init();
  if (libssh2_session_handshake(se, s)) { printf("hs fail\n"); return 1; }
  int rc = libssh2_userauth_publickey_fromfile(se, "root", NULL, "/tmp/wt56exp/client", NULL);
  LIBSSH2_SFTP* sf = libssh2_sftp_init(se);
  libssh2_session_set_blocking(se, 0);
  const char* d = "/tmp/wt56exp/served/d1";
  while ((rc = libssh2_sftp_mkdir_ex(sf, d, strlen(d), 0755)) == LIBSSH2_ERROR_EAGAIN) usleep(1000);
  printf("mkdir %d\n", rc);
  const char* f = "/tmp/wt56exp/served/e1";
  LIBSSH2_SFTP_HANDLE* h;
  while (!(h = libssh2_sftp_open_ex(sf, f, strlen(f), 0x2A, 0644, 0)) && libssh2_session_last_errno(se) == LIBSSH2_ERROR_EAGAIN) usleep(1000);
  printf("open %p\n", h);
  while ((rc = libssh2_sftp_close_handle(h)) == LIBSSH2_ERROR_EAGAIN) usleep(1000);
  printf("close %d\n", rc);
  const char* p = "d1"; const char* t = "/tmp/wt56exp/served/l1";
  while ((rc = libssh2_sftp_symlink_ex(sf, p, strlen(p), (char*)t, strlen(t), LIBSSH2_SFTP_SYMLINK)) == LIBSSH2_ERROR_EAGAIN) usleep(1000);
  printf("symlink rc %d status %lu\n", rc, libssh2_sftp_last_error(sf));
  return 0;
}
