module ZIF
  class Runtime
    # Native extensions shipped in the game's directory.
    module Extensions
      # Loads "<name>.so" (a path inside the game) and runs its qzv_extension_init, which
      # defines the extension's classes and methods. True when it ran; false when the
      # library cannot be found or loaded (the log says why).
      def dlopen(name)
        @ffi_misc.zif_dlopen(name)
      end
    end
  end
end
