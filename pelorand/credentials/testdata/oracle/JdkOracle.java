// Reads the same inputs as the credentials tests with the JDK's own properties reader and
// URI parser, printing what it finds one line per entry, with texts as UTF-8 hex.
import java.io.FileInputStream;
import java.io.InputStreamReader;
import java.io.PrintStream;
import java.net.URI;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;
import java.util.List;
import java.util.Properties;
import java.util.TreeSet;

public final class JdkOracle {
  static String hex(String s) {
    if (s == null) return "null";
    StringBuilder b = new StringBuilder("x");
    for (byte c : s.getBytes(StandardCharsets.UTF_8)) b.append(String.format("%02x", c & 0xff));
    return b.toString();
  }

  public static void main(String[] args) throws Exception {
    PrintStream out = new PrintStream(System.out, true, "UTF-8");
    if (args[0].equals("props")) {
      Properties p = new Properties();
      try (InputStreamReader r = new InputStreamReader(new FileInputStream(args[1]), StandardCharsets.UTF_8)) {
        p.load(r);
      } catch (IllegalArgumentException e) {
        out.println("ERROR");
        return;
      }
      for (String k : new TreeSet<>(p.stringPropertyNames())) out.println(hex(k) + " " + hex(p.getProperty(k)));
    } else {
      List<String> lines = Files.readAllLines(Paths.get(args[1]), StandardCharsets.UTF_8);
      for (String line : lines) {
        try {
          URI u = new URI(line);
          out.println("scheme=" + u.getScheme() + " host=" + hex(u.getHost()) + " user=" + hex(u.getUserInfo())
              + " port=" + u.getPort());
        } catch (Exception e) {
          out.println("ERROR");
        }
      }
    }
  }
}
