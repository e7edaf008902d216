import java.io.RandomAccessFile;
import java.nio.channels.FileChannel;
import java.nio.channels.FileLock;

// A JVM peer of the cache's lock files. "hold PATH": locks the file, prints "locked", waits
// for standard input to close, releases. "try PATH": prints "busy" or "free".
public class LockPeer {
  public static void main(String[] args) throws Exception {
    try (RandomAccessFile f = new RandomAccessFile(args[1], "rw"); FileChannel ch = f.getChannel()) {
      if (args[0].equals("hold")) {
        FileLock lock = ch.lock();
        System.out.println("locked");
        System.out.flush();
        while (System.in.read() >= 0) {}
        lock.release();
      } else {
        FileLock lock = ch.tryLock();
        System.out.println(lock == null ? "busy" : "free");
        if (lock != null) lock.release();
      }
    }
  }
}
