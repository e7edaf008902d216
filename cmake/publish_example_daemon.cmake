# Publishes the example daemon jar as com.tovrane:vorn-runner-daemon_3 into a Maven-layout
# folder: the jar, its POM and their .md5/.sha1 files.
# Arguments: -DJAR=<jar> -DREPO=<folder> -DVERSION=<version>
set(module_dir "${REPO}/com/tovrane/vorn-runner-daemon_3/${VERSION}")
set(base "${module_dir}/vorn-runner-daemon_3-${VERSION}")
file(MAKE_DIRECTORY "${module_dir}")
file(COPY_FILE "${JAR}" "${base}.jar")
file(WRITE "${base}.pom" "<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<project xmlns=\"http://maven.apache.org/POM/4.0.0\">
  <modelVersion>4.0.0</modelVersion>
  <groupId>com.tovrane</groupId>
  <artifactId>vorn-runner-daemon_3</artifactId>
  <version>${VERSION}</version>
  <packaging>jar</packaging>
</project>
")
foreach(file "${base}.jar" "${base}.pom")
  file(MD5 "${file}" md5)
  file(SHA1 "${file}" sha1)
  file(WRITE "${file}.md5" "${md5}")
  file(WRITE "${file}.sha1" "${sha1}")
endforeach()
