module ZIF
  class Runtime
    # Opens a file or folder of the game directory in the desktop's own application
    # (development builds only). The engine starts the opener with the path as its one
    # argument, never through a shell, so no file name can become a command.
    module OpenPath
      def open_path(path)
        @ffi_misc.open_path(path.to_s)
      end
    end
  end
end
